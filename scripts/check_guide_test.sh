#!/usr/bin/env bash
# The guide check on a page with one fault of each kind (tests/docs/wrong_page.md): it must fail,
# naming every faulty block and link by its line, and pass the one right block.
#   check_guide_test.sh HOTSHELL
set -u
dir="$(cd "$(dirname "$0")/.." && pwd)"
if out=$(python3 "$dir/scripts/check_guide.py" "$1" "$dir/tests/docs/wrong_page.md"); then
  echo "the check passed a wrong page:"; echo "$out"; exit 1
fi
for want in 'wrong_page.md:5 (lua): printed:' 'wrong_page.md:13 (lua): exit code 1, expected 0' \
    'wrong_page.md:19 (ini): is neither run nor marked' \
    'wrong_page.md:23: ../../docs/api.md#nothing-here is no anchor there' \
    'wrong_page.md:24: names a member but never links api.md#downloader-updatecatalogs' \
    '1 of 4 code blocks gave the output written under them; 2 faulty links'; do
  grep -qF -- "$want" <<<"$out" || { echo "missing: $want"; echo "$out"; exit 1; }
done
