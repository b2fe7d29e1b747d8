#!/usr/bin/perl
# Runs COMMAND with its standard output where a write fails, as WAY says:
# `closed`; `full`, on /dev/full (ENOSPC); `broken-pipe`, on a pipe whose
# reading end is closed, with SIGPIPE ignored (EPIPE). The checks that run a
# program under a tool run its failure cases through it, the tool itself
# between this and the program.
# Usage: with_output.pl WAY COMMAND...
use strict;
use warnings;

my $way = shift @ARGV // die "usage: with_output.pl WAY COMMAND...\n";
die "usage: with_output.pl WAY COMMAND...\n" unless @ARGV;
if ($way eq 'closed') {
    close STDOUT;
} elsif ($way eq 'full') {
    open(STDOUT, '>', '/dev/full') or die "with_output: /dev/full: $!\n";
} elsif ($way eq 'broken-pipe') {
    pipe(my $reader, my $writer) or die "with_output: pipe: $!\n";
    close $reader;
    open(STDOUT, '>&', $writer) or die "with_output: standard output: $!\n";
    close $writer;
    $SIG{PIPE} = 'IGNORE';
} else {
    die "with_output: no such way: $way\n";
}
exec { $ARGV[0] } @ARGV or die "with_output: $ARGV[0]: $!\n";
