package com.vorta.sdks;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Set;

/**
 * How the stand-in answers: the scenario file of the shell's development backend (the file named
 * by the system property "hotshell.sdk.scenario"; none means every operation succeeds).
 */
final class Scenario {
  static final int MAX_FILE_BYTES = 64 * 1024;
  static final int MAX_DELAY_MS = 10 * 60 * 1000;
  static final int MAX_TIMES = 10;
  static final Set<String> OPERATIONS = Set.of("login", "logout", "payByProduct", "init",
      "initVideo", "initBanner", "showVideo", "showBanner", "exit");

  enum Kind { SUCCESS, FAILURE, CANCEL, SILENCE }

  static final class Answer {
    Kind kind = Kind.SUCCESS;
    int code = -1;
    String message = "failed";
    int delayMs = -1;
    int times = 1;
  }

  int delayMs = 100;
  String name = "Test Player";
  String openId = "test-open-id";
  String accessToken = "test-access-token";
  boolean isCN = true;
  boolean joinQQGroup = true;
  String sha1 = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33";
  final Map<String, String> metaData = new HashMap<>();
  final Map<String, Answer> operations = new HashMap<>();

  Answer answerOf(String operation) {
    Answer a = operations.get(operation);
    return a != null ? a : new Answer();
  }

  int delayOf(Answer a) {
    return a.delayMs < 0 ? delayMs : a.delayMs;
  }

  static Scenario load() throws IOException {
    String file = System.getProperty("hotshell.sdk.scenario");
    if (file == null || file.isEmpty()) return new Scenario();
    Path path = Path.of(file);
    if (Files.size(path) > MAX_FILE_BYTES)
      throw new IllegalArgumentException("sdk scenario: file is larger than " + MAX_FILE_BYTES);
    return parse(new String(Files.readAllBytes(path), StandardCharsets.UTF_8));
  }

  static Scenario parse(String text) {
    Scenario s = new Scenario();
    Map<String, Object> root = object(new Parser(text).document(), "file");
    for (Map.Entry<String, Object> e : root.entrySet()) {
      String key = e.getKey();
      Object v = e.getValue();
      switch (key) {
        case "delayMs":
          s.delayMs = integer(v, key, 0, MAX_DELAY_MS);
          break;
        case "login":
          for (Map.Entry<String, Object> m : object(v, key).entrySet()) {
            String at = "login." + m.getKey();
            switch (m.getKey()) {
              case "name": s.name = text(m.getValue(), at); break;
              case "openId": s.openId = text(m.getValue(), at); break;
              case "accessToken": s.accessToken = text(m.getValue(), at); break;
              default: throw bad(at, "is not a member of login");
            }
          }
          break;
        case "tools":
          for (Map.Entry<String, Object> m : object(v, key).entrySet()) {
            String at = "tools." + m.getKey();
            switch (m.getKey()) {
              case "isCN": s.isCN = bool(m.getValue(), at); break;
              case "joinQQGroup": s.joinQQGroup = bool(m.getValue(), at); break;
              case "sha1": s.sha1 = text(m.getValue(), at); break;
              case "metaData":
                for (Map.Entry<String, Object> d : object(m.getValue(), at).entrySet())
                  s.metaData.put(d.getKey(), text(d.getValue(), at + "." + d.getKey()));
                break;
              default: throw bad(at, "is not a member of tools");
            }
          }
          break;
        case "operations":
          for (Map.Entry<String, Object> m : object(v, key).entrySet()) {
            if (!OPERATIONS.contains(m.getKey()))
              throw bad("operations." + m.getKey(), "is not an operation of the component");
            s.operations.put(m.getKey(), answer(m.getValue(), "operations." + m.getKey()));
          }
          break;
        default:
          throw bad(key, "is not a member of a scenario");
      }
    }
    return s;
  }

  private static Answer answer(Object v, String where) {
    Answer a = new Answer();
    for (Map.Entry<String, Object> m : object(v, where).entrySet()) {
      String at = where + "." + m.getKey();
      switch (m.getKey()) {
        case "answer":
          String kind = text(m.getValue(), at);
          switch (kind) {
            case "success": a.kind = Kind.SUCCESS; break;
            case "failure": a.kind = Kind.FAILURE; break;
            case "cancel": a.kind = Kind.CANCEL; break;
            case "silence": a.kind = Kind.SILENCE; break;
            default: throw bad(at, "must be success, failure, cancel or silence");
          }
          break;
        case "code": a.code = integer(m.getValue(), at, Integer.MIN_VALUE, Integer.MAX_VALUE); break;
        case "message": a.message = text(m.getValue(), at); break;
        case "delayMs": a.delayMs = integer(m.getValue(), at, 0, MAX_DELAY_MS); break;
        case "times": a.times = integer(m.getValue(), at, 1, MAX_TIMES); break;
        default: throw bad(at, "is not a member of an operation's answer");
      }
    }
    return a;
  }

  private static IllegalArgumentException bad(String where, String what) {
    return new IllegalArgumentException("sdk scenario: " + where + " " + what);
  }

  @SuppressWarnings("unchecked")
  private static Map<String, Object> object(Object v, String where) {
    if (!(v instanceof Map)) throw bad(where, "must be an object");
    return (Map<String, Object>) v;
  }

  private static String text(Object v, String where) {
    if (!(v instanceof String)) throw bad(where, "must be a string");
    return (String) v;
  }

  private static boolean bool(Object v, String where) {
    if (!(v instanceof Boolean)) throw bad(where, "must be true or false");
    return (Boolean) v;
  }

  private static int integer(Object v, String where, long lo, long hi) {
    if (!(v instanceof Long)) throw bad(where, "must be an integer");
    long n = (Long) v;
    if (n < lo || n > hi) throw bad(where, "must be from " + lo + " to " + hi);
    return (int) n;
  }

  /** Just enough JSON for the scenario: objects, strings, integers, booleans, null. */
  private static final class Parser {
    private static final int MAX_DEPTH = 16;
    private final String s;
    private int i;

    Parser(String text) {
      s = text;
    }

    Object document() {
      Object v = value(0);
      space();
      if (i != s.length()) throw error("text after the value");
      return v;
    }

    private Object value(int depth) {
      if (depth > MAX_DEPTH) throw error("nested too deep");
      space();
      if (i >= s.length()) throw error("unexpected end");
      char c = s.charAt(i);
      if (c == '{') return members(depth);
      if (c == '"') return string();
      if (s.startsWith("true", i)) { i += 4; return Boolean.TRUE; }
      if (s.startsWith("false", i)) { i += 5; return Boolean.FALSE; }
      if (s.startsWith("null", i)) { i += 4; return null; }
      if (c == '-' || Character.isDigit(c)) return number();
      throw error("unexpected '" + c + "'");
    }

    private Map<String, Object> members(int depth) {
      Map<String, Object> m = new LinkedHashMap<>();
      i++;
      space();
      if (i < s.length() && s.charAt(i) == '}') { i++; return m; }
      while (true) {
        space();
        if (i >= s.length() || s.charAt(i) != '"') throw error("a member name expected");
        String key = string();
        space();
        if (i >= s.length() || s.charAt(i) != ':') throw error("':' expected");
        i++;
        m.put(key, value(depth + 1));
        space();
        if (i < s.length() && s.charAt(i) == ',') { i++; continue; }
        if (i < s.length() && s.charAt(i) == '}') { i++; return m; }
        throw error("',' or '}' expected");
      }
    }

    private String string() {
      StringBuilder b = new StringBuilder();
      i++;
      while (i < s.length()) {
        char c = s.charAt(i++);
        if (c == '"') return b.toString();
        if (c != '\\') { b.append(c); continue; }
        if (i >= s.length()) break;
        char e = s.charAt(i++);
        switch (e) {
          case 'n': b.append('\n'); break;
          case 't': b.append('\t'); break;
          case 'r': b.append('\r'); break;
          case 'b': b.append('\b'); break;
          case 'f': b.append('\f'); break;
          case 'u':
            if (i + 4 > s.length()) throw error("bad \\u escape");
            b.append((char) Integer.parseInt(s.substring(i, i + 4), 16));
            i += 4;
            break;
          default: b.append(e);
        }
      }
      throw error("unterminated string");
    }

    private Long number() {
      int start = i;
      if (s.charAt(i) == '-') i++;
      while (i < s.length() && Character.isDigit(s.charAt(i))) i++;
      if (i < s.length() && ".eE".indexOf(s.charAt(i)) >= 0) throw error("integers only");
      try {
        return Long.parseLong(s.substring(start, i));
      } catch (NumberFormatException e) {
        throw error("bad integer");
      }
    }

    private void space() {
      while (i < s.length() && Character.isWhitespace(s.charAt(i))) i++;
    }

    private IllegalArgumentException error(String what) {
      return new IllegalArgumentException("sdk scenario: file is not JSON (" + what + " at " + i + ")");
    }
  }
}
