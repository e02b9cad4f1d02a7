#!/usr/bin/env python3
"""Refuses an include of our own header that the including file's target does not depend on.

The edges come from the CMakeLists themselves (hs_library DEPS, hs_test_folder DEPS,
target_link_libraries), so the build and this check cannot disagree. A file belongs to the target
whose folder is the nearest one above it; a header of another target may be included only when
the including target reaches that target through its dependencies (private ones at the first step,
public ones after). Only headers of the libraries under src/ are edges: a header of no target (a
helper of the tests) is a part of each file that includes it, and so are its includes. A folder outside src/ that compiles a library's sources into its own targets (the
fuzzers) may include that library's headers.

Usage: check_includes.py [ROOT]   (ROOT defaults to the repository holding this script)
"""

import os
import re
import sys

FOLDERS = ("src", "tests", "bench", "fuzz")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
CALL = re.compile(r"\b(hs_library|hs_test_folder|add_library|add_executable|target_link_libraries)"
                  r"\s*\(([^)]*)\)", re.S)
KEYWORDS = {"PUBLIC", "INTERFACE", "PRIVATE", "DEPS", "PRIVATE_DEPS", "STATIC", "SHARED", "OBJECT"}


class Target:
    def __init__(self, name, folder, files=()):
        self.name = name
        self.folder = folder  # relative to ROOT, with a trailing "/"; None: only its files
        self.files = set(files)
        self.public = set()
        self.private = set()


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def split_deps(args, public_words, private_words, start_public=True):
    """hs_* names of the arguments, sorted into public and private by the keywords before them."""
    public, private = set(), set()
    is_public = start_public
    for word in args:
        if word in public_words:
            is_public = True
        elif word in private_words:
            is_public = False
        elif word.startswith("hs_") and word != "hs_warnings":
            (public if is_public else private).add(word)
    return public, private


def read_targets(root):
    targets = {}
    pending_links = []
    compiled = []
    declaring = set()  # folders whose targets say their edges through hs_library, hs_test_folder
    for top in FOLDERS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            if "CMakeLists.txt" not in files:
                continue
            rel = os.path.relpath(folder, root).replace(os.sep, "/") + "/"
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                text = strip_comments(f.read())
            if top != "src":
                compiled += [(rel, p) for p in re.findall(r"\bsrc/[\w/]+\.cpp\b", text)]
            for kind, body in CALL.findall(text):
                args = body.split()
                if not args:
                    continue
                name = args[0]
                if kind in ("hs_library", "hs_test_folder"):
                    declaring.add(rel)
                if kind == "hs_library":
                    t = targets.setdefault(name, Target(name, rel))
                    pub, priv = split_deps(args[1:], {"DEPS"}, {"PRIVATE_DEPS"})
                    t.public |= pub
                    t.private |= priv
                elif kind == "hs_test_folder":
                    target = "tests_" + name.replace("/", "_")
                    t = targets.setdefault(target, Target(target, rel + name + "/"))
                    t.private |= split_deps(args[1:], {"DEPS"}, set())[0]
                elif kind in ("add_library", "add_executable"):
                    if "$" in name:
                        continue
                    # A target listing its sources owns them alone (the test server in the tests'
                    # shared helpers); one that lists none owns its folder.
                    sources = [rel + a for a in args[1:] if a not in KEYWORDS and "$" not in a
                               and a.endswith(SOURCE_SUFFIXES)]
                    targets.setdefault(name, Target(name, None if sources else rel, sources))
                else:
                    pending_links.append((name, rel, args[1:]))
    for name, rel, args in pending_links:
        pub, priv = split_deps(args, {"PUBLIC", "INTERFACE"}, {"PRIVATE"})
        if "$" in name:
            if rel in declaring:
                continue
            # A target made in a function of this folder (the benchmarks, the fuzzers): the folder
            # stands for it.
            name = "folder " + rel
            targets.setdefault(name, Target(name, rel))
        if name in targets:
            targets[name].public |= pub
            targets[name].private |= priv
    for rel, source in compiled:
        user = targets.setdefault("folder " + rel, Target("folder " + rel, rel))
        library = owner_of(targets, source)
        if library is not None:
            user.private.add(library.name)
    return targets


def reachable(targets, name):
    start = targets[name]
    seen = set()
    todo = list(start.public | start.private)
    while todo:
        dep = todo.pop()
        if dep in seen:
            continue
        seen.add(dep)
        if dep in targets:
            todo.extend(targets[dep].public)
    return seen


def owner_of(targets, path):
    best = None
    for t in targets.values():
        if path in t.files:
            return t
        if t.folder is not None and path.startswith(t.folder) and (best is None or len(t.folder) > len(best.folder)):
            best = t
    return best


def resolve(root, including, header):
    for base in (os.path.dirname(including), "src", "tests"):
        candidate = os.path.normpath(os.path.join(base, header)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), resolve(root, path, m.group(1))


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    targets = read_targets(root)
    closures = {name: reachable(targets, name) for name in targets}
    problems = {}  # in the order found, once each
    checked = 0

    def check(mine, path, seen, via=""):
        # A header that belongs to no target (a helper of the tests) is checked for each target
        # that includes it.
        nonlocal checked
        for number, written, header in includes(root, path):
            if header is None:
                continue
            theirs = owner_of(targets, header)
            if theirs is None:
                if header not in seen:
                    seen.add(header)
                    check(mine, header, seen, via or f" (included by {path})")
                continue
            if not header.startswith("src/"):
                continue
            checked += 1
            if theirs is mine or theirs.name in closures[mine.name]:
                continue
            problems[f"{path}:{number}: includes \"{written}\" of {theirs.name}, "
                         f"which {mine.name} does not depend on{via}"] = None

    for top in FOLDERS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(folder, file), root).replace(os.sep, "/")
                mine = owner_of(targets, path)
                if mine is not None:
                    check(mine, path, set())
    if not targets or checked == 0:
        print("no targets or includes found under " + root)
        return 1
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) across undeclared edges; add the dependency in "
              "CMakeLists.txt or move the code")
        return 1
    print(f"{checked} includes of our headers, all along declared edges")
    return 0


if __name__ == "__main__":
    sys.exit(main())
