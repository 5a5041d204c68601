#!/usr/bin/perl
# Writes an import library in the format of the platform's own linker (link.exe, lld-link) for
# an x86 DLL, from the module-definition file that drives the DLL's export table:
#
#   perl msvc-import-library.pl EXPORTS.def OUT.lib
#
# The .def is read as GNU dlltool reads it for i386, so that this library and dlltool's
# libQDDebugApi.dll.a give clients the same symbols:
#   Name                 the client's symbol is _Name, imported by the name Name
#   Name == Import       the client's symbol is _Name, imported by the name Import
#   ... DATA             a variable: only __imp__Name, no call thunk
# Every entry becomes a short import object (a 20-byte header, the symbol, the DLL's name), whose
# name type tells the loader's name from the symbol: the symbol itself ("name"), without its
# leading underscore ("noprefix"), or without that and the "@N" of stdcall ("undecorate"). An
# import name none of them gives is refused rather than imported wrongly.
#
# The archive is the platform's: the first linker member (symbols in member order, big-endian
# offsets), the second (members, then symbols in byte order, little-endian), the longnames
# member, then the import descriptor, the null import descriptor and the null thunk objects the
# linker builds the DLL's import directory entry from, then one short import per export. Times
# are 0, so the same .def always gives the same bytes.
use strict;
use warnings;

my $IMAGE_FILE_MACHINE_I386 = 0x14c;
my $IMAGE_FILE_32BIT_MACHINE = 0x0100;
my $IMAGE_REL_I386_DIR32NB = 7;
my $IMAGE_SYM_CLASS_EXTERNAL = 2;
my $IMAGE_SYM_CLASS_STATIC = 3;
my $IMAGE_SYM_CLASS_SECTION = 104;
# Initialised data, readable and writable, aligned to 4 or 2 bytes.
my $IDATA_ALIGN4 = 0xC0300040;
my $IDATA_ALIGN2 = 0xC0200040;
my %IMPORT_TYPE = (code => 0, data => 1);
my %NAME_TYPE = (name => 1, noprefix => 2, undecorate => 3);

sub fail { die "msvc-import-library.pl: $_[0]\n" }

# ---- The module-definition file -------------------------------------------------------------

# Returns the DLL's name and the exports: { name, import, data } in the file's order.
sub read_def {
    my ($path) = @_;
    open(my $in, '<', $path) or fail("cannot read $path: $!");
    my ($dll, @exports, $in_exports);
    while (my $line = <$in>) {
        $line =~ s/;.*//;
        $line =~ s/^\s+|\s+$//g;
        next if $line eq '';
        if ($line =~ /^LIBRARY\s+"?([^\s"]+)"?(?:\s+BASE\s*=\s*\S+)?$/i) {
            $dll = $1;
            $dll .= '.dll' unless $dll =~ /\./;
            $in_exports = 0;
        } elsif ($line =~ /^EXPORTS$/i) {
            $in_exports = 1;
        } elsif ($in_exports && $line =~ /^([^\s=]+)(?:\s*==\s*(\S+))?(\s+DATA)?$/) {
            push @exports, { name => $1, import => defined $2 ? $2 : $1, data => defined $3 };
        } else {
            fail("$path:$.: not understood: $line");
        }
    }
    fail("$path: no LIBRARY line") unless defined $dll;
    fail("$path: no exports") unless @exports;
    return ($dll, @exports);
}

# The name type under which the loader's name follows from the client's symbol.
sub name_type {
    my ($symbol, $import) = @_;
    return 'name' if $import eq $symbol;
    (my $noprefix = $symbol) =~ s/^[?@_]//;
    return 'noprefix' if $import eq $noprefix;
    (my $undecorated = $noprefix) =~ s/@.*//;
    return 'undecorate' if $import eq $undecorated;
    fail("no import name type gives \"$import\" from the symbol \"$symbol\"");
}

# ---- COFF objects ---------------------------------------------------------------------------

# A symbol table entry; names longer than 8 bytes go to the string table.
sub coff_symbol {
    my ($name, $section, $class, $strings) = @_;
    my $field;
    if (length $name <= 8) {
        $field = pack('a8', $name);
    } else {
        $field = pack('VV', 0, 4 + length $$strings);
        $$strings .= "$name\0";
    }
    return $field . pack('VvvCC', 0, $section, 0, $class, 0);
}

# An object file of sections { name, flags, data, relocs => [[offset, symbol index], ...] } and
# symbols [name, section number, storage class]. Each section's data is followed by its
# relocations; the symbol table and the string table come last.
sub coff_object {
    my ($sections, $symbols) = @_;
    my $at = 20 + 40 * @$sections;
    my ($headers, $body) = ('', '');
    for my $s (@$sections) {
        my @relocs = @{ $s->{relocs} || [] };
        my $data_at = $at;
        my $relocs_at = @relocs ? $data_at + length $s->{data} : 0;
        $headers .= pack('a8VVVVVVvvV', $s->{name}, 0, 0, length $s->{data}, $data_at, $relocs_at,
                         0, scalar @relocs, 0, $s->{flags});
        $body .= $s->{data};
        $body .= pack('VVv', $_->[0], $_->[1], $IMAGE_REL_I386_DIR32NB) for @relocs;
        $at += length($s->{data}) + 10 * @relocs;
    }
    my ($table, $strings) = ('', '');
    $table .= coff_symbol(@$_, \$strings) for @$symbols;
    my $file_header = pack('vvVVVvv', $IMAGE_FILE_MACHINE_I386, scalar @$sections, 0, $at,
                           scalar @$symbols, 0, $IMAGE_FILE_32BIT_MACHINE);
    return $file_header . $headers . $body . $table . pack('V', 4 + length $strings) . $strings;
}

# The DLL's entry of the import directory: its lookup table (.idata$4), its address table
# (.idata$5) and its name (.idata$6), joined by the linker with every import of the DLL.
sub import_descriptor {
    my ($dll, $base) = @_;
    my @sections = (
        { name => '.idata$2', flags => $IDATA_ALIGN4, data => "\0" x 20,
          relocs => [[12, 2], [0, 3], [16, 4]] },  # Name, lookup table, address table
        { name => '.idata$6', flags => $IDATA_ALIGN2, data => "$dll\0" },
    );
    my @symbols = (
        ["__IMPORT_DESCRIPTOR_$base", 1, $IMAGE_SYM_CLASS_EXTERNAL],
        ['.idata$2', 1, $IMAGE_SYM_CLASS_SECTION],
        ['.idata$6', 2, $IMAGE_SYM_CLASS_STATIC],
        ['.idata$4', 0, $IMAGE_SYM_CLASS_SECTION],
        ['.idata$5', 0, $IMAGE_SYM_CLASS_SECTION],
        ['__NULL_IMPORT_DESCRIPTOR', 0, $IMAGE_SYM_CLASS_EXTERNAL],
        ["\x7f${base}_NULL_THUNK_DATA", 0, $IMAGE_SYM_CLASS_EXTERNAL],
    );
    return coff_object(\@sections, \@symbols);
}

# The all-zero entry that ends the import directory.
sub null_import_descriptor {
    return coff_object([{ name => '.idata$3', flags => $IDATA_ALIGN4, data => "\0" x 20 }],
                       [['__NULL_IMPORT_DESCRIPTOR', 1, $IMAGE_SYM_CLASS_EXTERNAL]]);
}

# The zero entries that end the DLL's address and lookup tables.
sub null_thunk {
    my ($base) = @_;
    return coff_object([{ name => '.idata$5', flags => $IDATA_ALIGN4, data => "\0" x 4 },
                        { name => '.idata$4', flags => $IDATA_ALIGN4, data => "\0" x 4 }],
                       [["\x7f${base}_NULL_THUNK_DATA", 1, $IMAGE_SYM_CLASS_EXTERNAL]]);
}

# A short import object: the loader looks the export up by name, starting at hint.
sub short_import {
    my ($dll, $symbol, $type, $name_type, $hint) = @_;
    my $data = "$symbol\0$dll\0";
    my $info = $IMPORT_TYPE{$type} | ($NAME_TYPE{$name_type} << 2);
    return pack('vvvvVVvv', 0, 0xFFFF, 0, $IMAGE_FILE_MACHINE_I386, 0, length $data, $hint,
                $info) . $data;
}

# ---- The archive ----------------------------------------------------------------------------

sub member_header {
    my ($name, $size, $mode) = @_;
    return sprintf('%-16s%-12s%-6s%-6s%-8s%-10s`' . "\n", $name, '0', '0', '0', $mode, $size);
}

# Members start at even offsets: an odd one is followed by a newline.
sub padded { my ($data) = @_; return length($data) % 2 ? "$data\n" : $data }
sub padded_length { my ($n) = @_; return $n + $n % 2 }

# members: [name field, contents, [symbols...]]. Returns the whole archive.
sub archive {
    my ($longnames, @members) = @_;
    my @symbols = map { @{ $_->[2] } } @members;
    my $strings = join('', map { "$_\0" } @symbols);
    my $first_size = 4 + 4 * @symbols + length $strings;
    my $second_size = 4 + 4 * @members + 4 + 2 * @symbols + length $strings;
    my $at = 8 + 60 + padded_length($first_size) + 60 + padded_length($second_size) + 60 +
             padded_length(length $longnames);
    my (@offsets, @member_of);
    for my $i (0 .. $#members) {
        push @offsets, $at;
        push @member_of, ($i) x @{ $members[$i][2] };
        $at += 60 + padded_length(length $members[$i][1]);
    }
    my $first = pack('N', scalar @symbols) . pack('N*', map { $offsets[$_] } @member_of) . $strings;
    my @order = sort { $symbols[$a] cmp $symbols[$b] } 0 .. $#symbols;
    my $second = pack('V', scalar @members) . pack('V*', @offsets) . pack('V', scalar @symbols) .
                 pack('v*', map { $member_of[$_] + 1 } @order) .
                 join('', map { "$symbols[$_]\0" } @order);
    my $out = "!<arch>\n";
    $out .= member_header('/', length $first, '0') . padded($first);
    $out .= member_header('/', length $second, '0') . padded($second);
    $out .= member_header('//', length $longnames, '') . padded($longnames);
    $out .= member_header($_->[0], length $_->[1], '644') . padded($_->[1]) for @members;
    return $out;
}

# ---- Main -----------------------------------------------------------------------------------

sub main {
    @ARGV == 2 or fail('usage: msvc-import-library.pl EXPORTS.def OUT.lib');
    my ($def, $out) = @ARGV;
    my ($dll, @exports) = read_def($def);
    (my $base = $dll) =~ s/\.[^.]*$//;
    fail("DLL name $dll has characters a symbol cannot carry") unless $base =~ /^[\w.-]+$/;

    # Every member is named after the DLL, as the platform's librarian names them.
    my ($member_name, $longnames) = ("$dll/", '');
    ($member_name, $longnames) = ('/0', "$dll\0") if length $dll > 15;

    # The hint is the export's place in the DLL's sorted name table, which holds exactly the
    # names of this file.
    my @sorted = sort { $a cmp $b } map { $_->{import} } @exports;
    my %hint = map { $sorted[$_] => $_ } 0 .. $#sorted;

    my @members = (
        [$member_name, import_descriptor($dll, $base), ["__IMPORT_DESCRIPTOR_$base"]],
        [$member_name, null_import_descriptor(), ['__NULL_IMPORT_DESCRIPTOR']],
        [$member_name, null_thunk($base), ["\x7f${base}_NULL_THUNK_DATA"]],
    );
    my %seen;
    for my $e (@exports) {
        my $symbol = "_$e->{name}";
        fail("$symbol is exported twice") if $seen{$symbol}++;
        my $type = $e->{data} ? 'data' : 'code';
        my $object = short_import($dll, $symbol, $type, name_type($symbol, $e->{import}),
                                  $hint{ $e->{import} });
        push @members, [$member_name, $object,
                        $e->{data} ? ["__imp_$symbol"] : ["__imp_$symbol", $symbol]];
    }

    my $bytes = archive($longnames, @members);
    my $temp = "$out.tmp$$";
    open(my $fh, '>:raw', $temp) or fail("cannot write $temp: $!");
    print $fh $bytes or fail("cannot write $temp: $!");
    close($fh) or fail("cannot write $temp: $!");
    rename($temp, $out) or fail("cannot rename $temp to $out: $!");
}

main();
