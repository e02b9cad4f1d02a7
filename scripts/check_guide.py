#!/usr/bin/env python3
"""Runs the code blocks of a guide page and compares what they print with the page.

    check_guide.py HOTSHELL PAGE.md...

The convention (docs/scripting.md, "How the examples are checked"):

- A ```lua block is a project's App script and runs with `hotshell run --frame-time`. When it
  does not define `AppHotfix` it is the body of `AppHotfix.Main(isOpenGM)`, after
  `App.Instance:HideHealth()`. The ```text block right after it is what the run prints on
  standard output, line for line; without one the run must print nothing.
- A ```sh block runs in bash (`set -e`), with `hotshell` on the PATH, and is compared the same way
  with a ```text block after it when there is one.
- An HTML comment on the line before a block sets how it runs, as words:
  `<!-- guide: project=mygame serve=server frames=0 clock=real exit=1 run="--arg a=b" -->`.
  `project=DIR` runs the script in that project, made by an earlier block, with its default data
  folder (kept from block to block, and the one `hotshell run DIR` in an `sh` block uses);
  without it the block gets a new project and data folder of its own. `serve=DIR` serves DIR with
  `hotshell serve` for the run, passes its address as `--arg server=URL` and prints it as
  http://127.0.0.1:8000. `frames=N` ends the run after N frames (default 600; 0: the script quits
  by itself); `clock=real` runs at 60 frames a second on the real clock instead of lockstep;
  `exit=N` is the exit code expected (default 0); `run=...` adds options to `hotshell run`.
  `file=PATH` checks that the block (of any language) is the file PATH, relative to the page.
  `<!-- guide: not run (why) -->` leaves the block out; any other block fails the check.

All blocks of a page share one working folder, in page order. A block whose output differs fails
the check, naming the page and line of the block and showing both outputs.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

RUN_TIMEOUT_S = 60
SERVER_ON_PAGE = "http://127.0.0.1:8000"
REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "api.md")
FENCE = re.compile(r"^```(\w*)\s*$")
DIRECTIVE = re.compile(r"^<!--\s*guide:(.*?)-->\s*$")


class Block:
    def __init__(self, page, line, lang, text, options):
        self.page, self.line, self.lang, self.text, self.options = page, line, lang, text, options
        self.expected = None  # the text block under it
        self.end = None  # the line after its closing fence

    def name(self):
        return f"{self.page}:{self.line} ({self.lang})"


def parse_options(text):
    if text.strip().startswith("not run"):
        return {"not": text.strip()}
    options = {}
    for word in shlex.split(text):
        key, _, value = word.partition("=")
        options[key] = value
    return options


def read_blocks(page):
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, i = [], 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, lang = i, m.group(1)
        i += 1
        body = []
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"{page}:{start + 1}: the code block never ends")
        i += 1
        d = DIRECTIVE.match(lines[start - 1]) if start > 0 else None
        options = parse_options(d.group(1)) if d else {}
        block = Block(page, start + 1, lang, "\n".join(body) + "\n", options)
        if lang == "text" and blocks and blocks[-1].expected is None and \
                all(not l.strip() for l in lines[blocks[-1].end:start]):
            blocks[-1].expected = block.text
            continue
        block.end = i
        blocks.append(block)
    return blocks


class Runner:
    def __init__(self, hotshell, work):
        self.hotshell = os.path.abspath(hotshell)
        self.work = work
        self.bin = os.path.join(work, ".bin")
        os.makedirs(self.bin)
        os.symlink(self.hotshell, os.path.join(self.bin, "hotshell"))
        self.count = 0

    def env(self):
        env = dict(os.environ)
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "")
        env["HOME"] = self.work
        env["XDG_DATA_HOME"] = os.path.join(self.work, ".data")
        return env

    def serve(self, folder):
        """Starts `hotshell serve` on a free port; returns the process and its address."""
        with open(os.path.join(self.work, ".serve.log"), "w+") as log:
            proc = subprocess.Popen([self.hotshell, "serve", folder, "--port", "0"],
                                    cwd=self.work, stdout=log, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                log.seek(0)
                m = re.search(r"http://127\.0\.0\.1:[0-9]+", log.read())
                if m:
                    return proc, m.group(0)
                if proc.poll() is not None:
                    break
                time.sleep(0.02)
        proc.kill()
        proc.wait()
        raise RuntimeError("hotshell serve " + folder + " gave no address")

    def run_lua(self, block):
        o = block.options
        data = None  # a named project keeps its default data folder, which `sh` blocks share
        if "project" in o:
            project = os.path.join(self.work, o["project"])
        else:
            self.count += 1
            project = os.path.join(self.work, f".block{self.count}")
            data = project + "-data"
            subprocess.run([self.hotshell, "new", project], check=True, capture_output=True)
        script = block.text
        if not re.search(r"^\s*AppHotfix\s*=", script, re.M):
            body = "".join("  " + l if l.strip() else l for l in script.splitlines(True))
            script = ("AppHotfix = {}\n\nfunction AppHotfix.Main(isOpenGM)\n"
                      "  App.Instance:HideHealth()\n" + body + "end\n")
        with open(os.path.join(project, "Resources", "App.bytes"), "w", encoding="utf-8") as f:
            f.write(script)
        cmd = [self.hotshell, "run", project, "--audio", "none", "--exit-on-error"]
        cmd += ["--data", data] if data else []
        cmd += ["--fps", "60"] if o.get("clock") == "real" else ["--frame-time", "0.02"]
        if o.get("frames", "600") != "0":
            cmd += ["--frames", o.get("frames", "600")]
        cmd += shlex.split(o.get("run", ""))
        server = None
        if "serve" in o:
            server, url = self.serve(o["serve"])
            cmd += ["--arg", "server=" + url]
        try:
            code, out, err = self.execute(cmd)
            # The page names the address its `hotshell serve --port 8000` prints.
            return code, out.replace(url, SERVER_ON_PAGE) if server else out, err
        finally:
            if server:
                server.terminate()
                server.wait()

    def run_sh(self, block):
        return self.execute(["bash", "-e", "-c", block.text])

    def execute(self, cmd):
        p = subprocess.run(cmd, cwd=self.work, env=self.env(), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
        # A new project ships no UI font: the line naming the system font that serves it is not
        # part of what a block prints.
        out = "".join(l for l in p.stdout.splitlines(True) if not FONT_LINE.match(l))
        return p.returncode, out, p.stderr


FONT_LINE = re.compile(r"^UI font '[^']*' is not in the resources folder; its texts use the system "
                       r"font '[^']*'\n?$")


def check(runner, block):
    """Returns None when the block passes, else what is wrong."""
    if "file" in block.options:
        path = os.path.join(os.path.dirname(block.page), block.options["file"])
        with open(path, encoding="utf-8") as f:
            if f.read() != block.text:
                return "differs from " + block.options["file"]
        return None
    if block.lang == "lua":
        code, out, err = runner.run_lua(block)
    elif block.lang == "sh":
        code, out, err = runner.run_sh(block)
    else:
        return "is neither run nor marked: a lua or sh block, a file= or a not-run block"
    want_code = int(block.options.get("exit", "0"))
    expected = block.expected or ""
    problems = []
    if code != want_code:
        problems.append(f"exit code {code}, expected {want_code}")
    if out != expected:
        problems.append("printed:\n" + indent(out) + "\nexpected:\n" + indent(expected))
    if problems and err:
        problems.append("standard error:\n" + indent(err))
    return "\n".join(problems) or None


def indent(text):
    return "\n".join("    | " + l for l in text.rstrip("\n").split("\n")) if text else "    (nothing)"


LINK = re.compile(r"\]\(([^)#\s]*)(?:#([^)\s]*))?\)")
CODE_SPAN = re.compile(r"`([A-Za-z_][\w.]*[.:][A-Za-z_]\w*)")  # `Class.Member...`


def anchors(path):
    """The anchors of a page: its headings (as the renderer makes them) and its `id`s."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = set(re.findall(r'<a id="([^"]+)"', text))
    for heading in re.findall(r"^#+ (.*)$", text, re.M):
        found.add(re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-"))
    return found


def check_links(page):
    """Every link to a page of docs/ reaches it and its anchor, and every shell member the page
    names in code is linked to the reference at least once."""
    problems, linked, named = [], set(), {}
    base = os.path.dirname(page)
    api_anchors = anchors(REFERENCE)
    with open(page, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fenced = False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            fenced = not fenced
        if fenced:
            continue
        for target, anchor in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue
            path = os.path.normpath(os.path.join(base, target)) if target else page
            if not os.path.exists(path):
                problems.append(f"{page}:{number}: the link to {target} leads nowhere")
            elif anchor and anchor not in anchors(path):
                problems.append(f"{page}:{number}: {target}#{anchor} is no anchor there")
            elif os.path.basename(path) == "api.md" and anchor:
                linked.add(anchor)
        for name in CODE_SPAN.findall(line):
            anchor = re.sub(r"[.:]", "-", name).lower()
            if anchor in api_anchors:
                named.setdefault(anchor, number)
    for anchor, number in sorted(named.items(), key=lambda kv: kv[1]):
        if anchor not in linked:
            problems.append(f"{page}:{number}: names a member but never links api.md#{anchor}")
    return problems


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    hotshell, pages = sys.argv[1], sys.argv[2:]
    failed = total = bad_links = 0
    for page in pages:
        for problem in check_links(page):
            bad_links += 1
            print("FAIL " + problem)
        work = tempfile.mkdtemp(prefix="hotshell-guide-")
        try:
            runner = Runner(hotshell, work)
            for block in read_blocks(page):
                if "not" in block.options:
                    continue
                total += 1
                try:
                    problem = check(runner, block)
                except subprocess.TimeoutExpired:
                    problem = f"did not end within {RUN_TIMEOUT_S} s"
                except (RuntimeError, subprocess.CalledProcessError) as e:
                    problem = str(e)
                if problem:
                    failed += 1
                    print(f"FAIL {block.name()}: {problem}\n", flush=True)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(f"{total - failed} of {total} code blocks gave the output written under them; "
          f"{bad_links} faulty links")
    return 1 if failed or bad_links else 0


if __name__ == "__main__":
    sys.exit(main())
