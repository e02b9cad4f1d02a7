#!/usr/bin/env bash
# GCC 12 destroys a lambda or a braced aggregate temporary written inside a co_await expression
# twice: a double free at run time when it holds anything with a destructor. This finds lambdas
# that capture by value and braced temporaries inside co_await expressions in our sources.
cd "$(dirname "$0")/.."
hits=$(find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print | sort | perl -e '
  while (my $file = <STDIN>) {
    chomp $file;
    open(my $fh, "<", $file) or next;
    while (my $line = <$fh>) {
      next unless $line =~ /co_await\s+[\w:.>-]+(?:<[^>]*>)?\((.*)/;
      my $args = $1;
      my $bad = 0;
      while ($args =~ /\[([^\]]*)\]\s*[\(\{]/g) {
        (my $cap = $1) =~ s/\s//g;
        # Captures by reference (and `this`) leave nothing to destroy twice.
        $bad = 1 unless $cap =~ /^(?:&\w*|this)?(?:,(?:&\w+|this))*$/;
      }
      $bad = 1 if $args =~ /(?:^|[\s,(])[A-Z][\w:]*(?:<[^>]*>)?\{/;
      print "$file:$.: $line" if $bad;
    }
    close $fh;
  }')
if [ -n "$hits" ]; then
  echo "Name these before co_await (GCC 12 destroys such temporaries twice):"
  echo "$hits"
  exit 1
fi
echo "no by-value lambda or braced temporary inside co_await"
