package com.vorta.sdks;

import com.hotshell.engine.NativeMessages;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;

/**
 * A stand-in of the native SDK component: the four static fields and every method the shell's
 * bridges call, answering on a thread of its own after a short delay, as the scenario file says.
 * Its messages go to the scene object "SdkManager" through the shell's NativeMessages.
 */
public final class SdkManager {
  private SdkManager() {}

  static final int USER = 1, PAY = 2, AD = 3;
  // Read again by every operation that answers with messages, so a test may change the file
  // between calls; the tools answer from the last one read.
  static volatile Scenario scenario;
  private static final ScheduledExecutorService answers =
      Executors.newSingleThreadScheduledExecutor(r -> {
        Thread t = new Thread(r, "vorta-sdk-answers");
        t.setDaemon(true);  // the shell's exit does not wait for it
        return t;
      });

  static {
    try {
      scenario = Scenario.load();
    } catch (java.io.IOException e) {
      throw new IllegalStateException("sdk scenario: " + e.getMessage(), e);
    }
  }

  public static final UserSdkManager userSdkManager = new UserSdkManager();
  public static final PaySdkManager paySdkManager = new PaySdkManager();
  public static final AdSdkManager adSdkManager = new AdSdkManager();
  public static final VortaTools vortaTools = new VortaTools();

  static String quote(String s) {
    StringBuilder b = new StringBuilder("\"");
    for (char c : s.toCharArray()) {
      if (c == '"' || c == '\\') b.append('\\').append(c);
      else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
      else b.append(c);
    }
    return b.append('"').toString();
  }

  static String event(int family, int flag, String extend) {
    return "{\"eventType\":" + family + ",\"eventFlag\":" + flag + ",\"extend\":" + quote(extend)
        + "}";
  }

  /** One answer: the messages, each {method, json}, sent in order as the scenario says. */
  static final class Reply {
    final List<String[]> messages = new ArrayList<>();

    Reply event(int family, int flag) {
      return event(family, flag, "");
    }

    Reply event(int family, int flag, String extend) {
      messages.add(new String[] {"OnEventMsg", SdkManager.event(family, flag, extend)});
      return this;
    }

    Reply fail(int family, int flag, Scenario.Answer a) {
      messages.add(new String[] {"OnFailEventMsg", "{\"eventType\":" + family + ",\"eventFlag\":"
          + flag + ",\"code\":" + a.code + ",\"message\":" + quote(a.message) + "}"});
      return this;
    }
  }

  /** A failure: the failure event, and the failure message unless it is a cancel. */
  static Reply failure(int family, int flag, Scenario.Answer a) {
    Reply r = new Reply().event(family, flag);
    return a.kind == Scenario.Kind.CANCEL ? r : r.fail(family, flag, a);
  }

  static void answer(Scenario.Answer a, Reply reply) {
    if (a.kind == Scenario.Kind.SILENCE || reply.messages.isEmpty()) return;
    int delay = scenario.delayOf(a);
    for (int n = 0; n < a.times; ++n)
      answers.schedule(() -> {
        for (String[] m : reply.messages) NativeMessages.send("SdkManager", m[0], m[1]);
      }, delay, TimeUnit.MILLISECONDS);
  }

  /** The answer of `operation`, from the scenario file as it is now. */
  static Scenario.Answer answerOf(String operation) {
    try {
      scenario = Scenario.load();
    } catch (java.io.IOException e) {
      throw new IllegalStateException("sdk scenario: " + e.getMessage(), e);
    }
    return scenario.answerOf(operation);
  }

  static boolean ok(Scenario.Answer a) {
    return a.kind == Scenario.Kind.SUCCESS;
  }

  public static final class UserSdkManager {
    public void login(int loginType) {
      Scenario.Answer a = answerOf("login");
      Reply r;
      if (ok(a)) {
        String extend = "{\"loginType\":" + loginType + ",\"name\":" + quote(scenario.name)
            + ",\"openId\":" + quote(scenario.openId) + ",\"accessToken\":"
            + quote(scenario.accessToken) + "}";
        r = new Reply().event(USER, 1, extend);
      } else if (a.kind == Scenario.Kind.CANCEL) {
        r = new Reply().event(USER, 3);
      } else {
        r = failure(USER, 2, a);
      }
      answer(a, r);
    }

    public void logout() {
      Scenario.Answer a = answerOf("logout");
      answer(a, ok(a) ? new Reply().event(USER, 11) : failure(USER, 12, a));
    }

    public void exit() {}
  }

  public static final class PaySdkManager {
    public void payByProduct(String productJson) {
      if (productJson == null) throw new IllegalArgumentException("payByProduct: no product");
      Scenario.Answer a = answerOf("payByProduct");
      answer(a, ok(a) ? new Reply().event(PAY, 0) : failure(PAY, 1, a));
    }
  }

  public static final class AdSdkManager {
    private boolean videoLoaded;

    public void init(String userId) {
      Scenario.Answer a = answerOf("init");
      answer(a, ok(a) ? new Reply().event(AD, 1) : failure(AD, 2, a));
    }

    public void initVideo() {
      Scenario.Answer a = answerOf("initVideo");
      answer(a, ok(a) ? new Reply().event(AD, 11) : failure(AD, 12, a));
    }

    public void initBanner() {
      Scenario.Answer a = answerOf("initBanner");
      answer(a, ok(a) ? new Reply().event(AD, 21) : failure(AD, 22, a));
    }

    public synchronized void showVideo(String sceneName, String userId, String extra) {
      Scenario.Answer a = answerOf("showVideo");
      Reply r;
      if (a.kind == Scenario.Kind.CANCEL) {
        videoLoaded = false;  // closed before the reward
        r = new Reply().event(AD, 15).event(AD, 18).event(AD, 101);
      } else if (!ok(a)) {
        r = failure(AD, 16, a);
      } else if (!videoLoaded) {
        videoLoaded = true;  // the caller shows it once it has loaded
        r = new Reply().event(AD, 13).event(AD, 14);
      } else {
        videoLoaded = false;
        r = new Reply().event(AD, 15).event(AD, 17).event(AD, 101);
      }
      answer(a, r);
    }

    public void showBanner(String sceneName) {
      Scenario.Answer a = answerOf("showBanner");
      answer(a, ok(a) ? new Reply().event(AD, 23).event(AD, 24).event(AD, 25) : failure(AD, 26, a));
    }
  }

  public static final class VortaTools {
    public boolean isCN() {
      return scenario.isCN;
    }

    public boolean joinQQGroup(String key) {
      return scenario.joinQQGroup;
    }

    public String getMetaDataValue(String key) {
      return scenario.metaData.getOrDefault(key, "");
    }

    public void showToast(String text) {
      System.out.println("toast: " + text);
    }

    public String getSha1() {
      return scenario.sha1;
    }
  }
}
