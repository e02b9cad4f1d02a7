package com.hotshell.test;

import com.hotshell.engine.NativeMessages;

/** What the native side may do wrong, for the tests of the JNI backend. */
public final class Faults {
  public static final Faults instance = new Faults();
  public static Faults missing;  // null
  public int notStatic;

  public void fail(String message) {
    throw new IllegalStateException(message);
  }

  public String echo(String s) {
    return s;
  }

  /** Whether the argument arrived as null or as a text, and which. */
  public String kindOf(String s) {
    return s == null ? "null" : "text:" + s;
  }

  public String nothing() {
    return null;
  }

  public String longText(int n) {
    return "x".repeat(n);
  }

  /** What NativeMessages.send answers; "null" stands for a null argument. */
  public boolean send(String object, String method, String value, int repeat) {
    String v = value.equals("null") ? null : value.repeat(Math.max(repeat, 1));
    return NativeMessages.send(object.equals("null") ? null : object,
        method.equals("null") ? null : method, v);
  }

  /** Where NativeMessages comes from: "<loader>:<class file's location>". */
  public String messagesOrigin() {
    Class<?> c = NativeMessages.class;
    String loader = c.getClassLoader() == ClassLoader.getSystemClassLoader() ? "system" : "other";
    java.security.CodeSource source = c.getProtectionDomain().getCodeSource();
    return loader + ":" + (source == null ? "none" : source.getLocation().toString());
  }

  /** Sends from `threads` threads of its own, `each` messages each; true when all were taken. */
  public boolean sendFromThreads(int threads, int each) throws InterruptedException {
    Thread[] ts = new Thread[threads];
    boolean[] ok = new boolean[threads];
    for (int t = 0; t < threads; ++t) {
      final int id = t;
      ts[t] = new Thread(() -> {
        boolean all = true;
        for (int i = 0; i < each; ++i)
          all &= NativeMessages.send("SdkManager", "Ping", Integer.toString(id * each + i));
        ok[id] = all;
      });
      ts[t].start();
    }
    boolean all = true;
    for (int t = 0; t < threads; ++t) {
      ts[t].join();
      all &= ok[t];
    }
    return all;
  }
}
