package com.hotshell.engine;

/**
 * The shell's end of the messages from Java code to the scene: {@code send} runs the operation
 * {@code method} with {@code value} on the shell's scene object named {@code object}. It may be
 * called from any thread; the shell runs the operation on its main thread in the next frame.
 * The shell defines this class in its Java VM itself, with the system class loader, unless the
 * class path has it, and registers {@code send} when it starts the VM.
 */
public final class NativeMessages {
  private NativeMessages() {}

  /**
   * Queues the message. False when the shell refused it: a null or too long text (names of at
   * most 256 bytes, a value of at most 256 KiB in UTF-8), too many messages waiting, or no shell
   * running.
   */
  public static native boolean send(String object, String method, String value);
}
