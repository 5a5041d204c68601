#!/usr/bin/env bash
# The manuals against the code: README.md and every docs/*.md. Fails on the first kind of drift
# it finds, naming the manual and what is missing:
#   - every fenced block after a line "<!-- from: PATH -->" is found, line for line, in PATH;
#   - every relative link and picture points to a file that exists, and a link's #anchor to a
#     heading of that file;
#   - every text in double quotes, outside code, is the library's own: a piece of one string
#     literal of src/, qddiag/ or include/, or whole literals one after the other (a text the code
#     puts together); "..." in a quote stands for what the library fills in;
#   - the keys table of docs/profile.md holds every profile key the library's sources name, and
#     no other;
#   - docs/api.md names every macro and every function of the public header, and
#     docs/using.md's export table every function and g_bQDDebugEnable;
#   - the block after "<!-- qddiag synopses -->" in docs/qddiag.md is, line for line, the synopsis
#     of every command that `qddiag --help` lists, as `qddiag COMMAND --help` gives it.
# Usage: tools/check-docs.sh [QDDIAG]   (default: the native build's qddiag, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
qddiag=${1:-build/native/qddiag/qddiag}
manuals=(README.md docs/*.md)
bad=0
complain() {
  echo "$1" >&2
  bad=1
}

# The C sources whose string literals are the library's texts.
sources() { git ls-files --cached --others --exclude-standard 'src/*.[ch]' 'src/*.cpp' \
  'qddiag/*.[ch]' 'qddiag/*.cpp' 'include/*.h'; }

echo "-- examples taken from files"
awk -v root="$PWD" '
  function slurp(path,   text, line) {
    text = ""
    while ((getline line < path) > 0) text = text line "\n"
    close(path)
    return text
  }
  FNR == 1 { source = ""; inside = 0 }
  !inside && /^<!-- from: [^ ]+ -->$/ { source = $3; next }
  !inside && source != "" && /^```/ { inside = 1; block = ""; next }
  inside && /^```$/ {
    if (index(slurp(root "/" source), block) == 0) {
      print FILENAME ": this example is not in " source ":\n" block > "/dev/stderr"
      bad = 1
    }
    count++; inside = 0; source = ""; next
  }
  inside { block = block $0 "\n" }
  END {
    if (count == 0) { print "no example marked <!-- from: PATH -->" > "/dev/stderr"; exit 1 }
    exit bad
  }' "${manuals[@]}" || bad=1

echo "-- links and pictures"
perl -e '
  use strict; use warnings;
  # The anchor a heading gets: lower case, punctuation but "-" and "_" dropped, blanks as "-".
  sub slug { my $h = lc shift; $h =~ s/[^\w\- ]//g; $h =~ s/ /-/g; return $h; }
  my %anchors;
  sub anchors_of {
    my $file = shift;
    return $anchors{$file} if $anchors{$file};
    my %a; my $fence = 0;
    open(my $in, "<", $file) or return {};
    while (<$in>) {
      $fence = !$fence if /^```/;
      $a{slug($1)} = 1 if !$fence && /^#+\s+(.*?)\s*$/;
    }
    return $anchors{$file} = \%a;
  }
  my $bad = 0;
  for my $doc (@ARGV) {
    (my $dir = $doc) =~ s{[^/]*$}{};
    open(my $in, "<", $doc) or die "$doc: $!";
    my $fence = 0;
    while (my $line = <$in>) {
      if ($line =~ /^```/) { $fence = !$fence; next; }
      next if $fence;
      (my $prose = $line) =~ s/`[^`]*`//g;
      while ($prose =~ /\]\(([^)\s]+)\)/g) {
        my $target = $1;
        next if $target =~ m{^[a-z]+://};
        my ($path, $anchor) = split /#/, $target, 2;
        my $file = $path eq "" ? $doc : $dir . $path;
        if (!-e $file) { print STDERR "$doc:$.: links to $target, which does not exist\n"; $bad = 1; next; }
        if (defined $anchor && !anchors_of($file)->{$anchor}) {
          print STDERR "$doc:$.: links to $target, but $file has no heading #$anchor\n"; $bad = 1;
        }
      }
    }
  }
  exit $bad;' "${manuals[@]}" || bad=1

echo "-- quoted texts are the library's own"
sources | perl -e '
  use strict; use warnings;
  my (@literals, %whole);
  while (my $file = <STDIN>) {
    chomp $file;
    open(my $in, "<", $file) or die "$file: $!";
    local $/; my $code = <$in>;
    # Comments, character literals and string literals, in the order they come; adjacent string
    # literals are one text, as the compiler joins them.
    my ($text, $end);
    while ($code =~ m{(//[^\n]*)|(/\*.*?\*/)|(\x27(?:[^\x27\\\n]|\\.)*\x27)|"((?:[^"\\\n]|\\.)*)"}gs) {
      my ($literal, $from, $to) = ($4, $-[0], $+[0]);
      if (defined $text && (!defined $literal || substr($code, $end, $from - $end) =~ /\S/)) {
        push @literals, $text;
        undef $text;
      }
      next unless defined $literal;
      $text = (defined $text ? $text : "") . $literal;
      $end = $to;
    }
    push @literals, $text if defined $text;
  }
  for (@literals) { s/\\n/ /g; s/\\t/ /g; s/\\(.)/$1/g; s/\s+/ /g; $whole{s/^\s+|\s+$//gr} = 1; }
  my $all = join("\x01", @literals);
  # A quoted text is found when it is a piece of one literal, or when the code puts it together
  # from whole literals (blanks around each left aside), as "(" why "; answered " answer ")".
  sub found {
    my $text = shift;
    return 1 if index($all, $text) >= 0;
    my $n = length $text;
    my @reach = (1);
    for my $from (0 .. $n - 1) {
      next unless $reach[$from];
      for my $to ($from + 1 .. $n) {
        my $part = substr($text, $from, $to - $from);
        $reach[$to] = 1 if $part =~ /^\s+$/ || $whole{$part =~ s/^\s+|\s+$//gr};
      }
    }
    return $reach[$n];
  }
  my $bad = 0;
  for my $doc (@ARGV) {
    open(my $in, "<", $doc) or die "$doc: $!";
    my $whole = do { local $/; <$in> };
    $whole =~ s/^```.*?^```[^\n]*$//gms;
    # Paragraph by paragraph, so that a quote may run over a line end.
    for my $para (split /\n\s*\n/, $whole) {
      $para =~ s/<!--.*?-->//gs;
      $para =~ s/`[^`]*`//g;
      $para =~ s/\s+/ /g;
      while ($para =~ /"([^"]*)"/g) {
        my $quote = $1;
        next if $quote eq "";
        # "..." stands for what the library fills in.
        my @parts = grep { $_ ne "" } map { s/^\s+|\s+$//gr } split(/\.\.\./, $quote);
        next if @parts && !grep { !found($_) } @parts;
        print STDERR "$doc: \"$quote\" is no text of the library (src/, qddiag/, include/)\n";
        $bad = 1;
      }
    }
  }
  exit $bad;' "${manuals[@]}" || bad=1

echo "-- the profile's keys"
code_keys=$(sources | xargs grep -ohE '"(DIAGNOSTIC|INCLUDE|EXCLUDE)_[A-Z0-9_]+"' | tr -d '"' |
  grep -vx DIAGNOSTIC_OPTIONS | sort -u)
table_keys=$(grep -E '^\| `(DIAGNOSTIC|INCLUDE|EXCLUDE)_' docs/profile.md | cut -d'|' -f2 |
  grep -oE '`[A-Z0-9_]+`' | tr -d '`' | sort -u)
if [ "$code_keys" != "$table_keys" ]; then
  complain "docs/profile.md: its keys table differs from the keys of the sources (< code, > table):"
  diff <(echo "$code_keys") <(echo "$table_keys") >&2 || true
fi

echo "-- the header's macros and functions"
for name in $(grep -oE '^#define QD_[A-Z_]+\(' include/QDDebugApi.h | sed 's/^#define //'); do
  grep -qF "\`$name" docs/api.md || complain "docs/api.md: the macro ${name%(} is not described"
done
for name in $(grep -oE 'QDDEBUG_(CALL|CDECL) QDDebug[A-Za-z]+' include/QDDebugApi.h | cut -d' ' -f2); do
  grep -qE "^\| .*\`$name\(" docs/api.md || complain "docs/api.md: $name is not in the table"
  grep -qE "^\| \`[^\`]*\` \| \`[^\`]* $name\(" docs/using.md ||
    complain "docs/using.md: $name is not in the export table"
done
grep -qE '^\| `g_bQDDebugEnable` \|' docs/using.md ||
  complain "docs/using.md: g_bQDDebugEnable is not in the export table"

echo "-- qddiag's commands"
if [ ! -x "$qddiag" ]; then
  if [ -n "${1:-}" ]; then
    complain "$qddiag: no such program"
  else
    [ -f build/native/CMakeCache.txt ] || cmake --preset native >/dev/null
    cmake --build build/native --target qddiag >/dev/null
  fi
fi
if [ -x "$qddiag" ]; then
  commands=$("$qddiag" --help | awk '/^  [a-z]+ / { print $1 }')
  want=$(for c in $commands; do "$qddiag" "$c" --help | sed -n '1s/^usage: //p'; done)
  have=$(awk '$0 == "<!-- qddiag synopses -->" { mark = 1; next }
    mark && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' docs/qddiag.md)
  if [ -z "$commands" ] || [ "$want" != "$have" ]; then
    complain "docs/qddiag.md: the synopses differ from qddiag's --help (< qddiag, > manual):"
    diff <(echo "$want") <(echo "$have") >&2 || true
  fi
fi

if [ "$bad" != 0 ]; then
  echo "the manuals and the code differ: see the rules at the top of tools/check-docs.sh" >&2
  exit 1
fi
echo "the manuals agree with the code"
