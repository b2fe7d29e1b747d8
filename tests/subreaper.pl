# Runs the command it is given as a child subreaper: a process whose parent
# ends is handed to it, or to its nearest ancestor that is one, rather than
# to the system's first process. It runs the command in its own process, which
# keeps that through exec. For the end-to-end tests under an emulator that
# does not pass the request on to the kernel (tests/CMakeLists.txt).
use strict;
use warnings;

require 'syscall.ph';
my $PR_SET_CHILD_SUBREAPER = 36;  # from <linux/prctl.h>
syscall(SYS_prctl(), $PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    or die "subreaper.pl: prctl: $!\n";
exec { $ARGV[0] } @ARGV or die "subreaper.pl: cannot run $ARGV[0]: $!\n";
