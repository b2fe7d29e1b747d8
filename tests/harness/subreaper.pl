# Runs a command as a child subreaper: a process whose parent ends is handed
# to it, or to its nearest ancestor that is one, rather than to the system's
# first process.
#
# subreaper.pl COMMAND...: runs COMMAND in this very process, which stays a
# subreaper through exec. For the end-to-end tests under an emulator that
# does not pass the request on to the kernel (tests/e2e/CMakeLists.txt).
#
# subreaper.pl --end-all COMMAND...: runs COMMAND as its child and waits for
# it; then kills, each by its process, and reaps whatever COMMAND left
# running, whatever it did with process groups or sessions. Exits with
# COMMAND's status (128 + the signal, as a shell gives it, if a signal ended
# it); if COMMAND left a process running, says so on standard error, and
# exits with 120 where COMMAND's status was 0. For bounded.sh.
use strict;
use warnings;
use POSIX ();
use Time::HiRes ();

require 'syscall.ph';
my $PR_SET_CHILD_SUBREAPER = 36;  # from <linux/prctl.h>
my $LEFT_RUNNING = 120;
# How long what COMMAND left may take to end once killed.
my $KILL_LIMIT = 2;

my $end_all = @ARGV && $ARGV[0] eq '--end-all';
shift @ARGV if $end_all;
@ARGV or die "usage: subreaper.pl [--end-all] COMMAND...\n";
syscall(SYS_prctl(), $PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    or die "subreaper.pl: prctl: $!\n";
if (!$end_all) {
    exec { $ARGV[0] } @ARGV or die "subreaper.pl: cannot run $ARGV[0]: $!\n";
}

my $command = fork() // die "subreaper.pl: fork: $!\n";
if ($command == 0) {
    no warnings 'exec';  # the failure is said below, once
    exec { $ARGV[0] } @ARGV or do {
        print STDERR "subreaper.pl: cannot run $ARGV[0]: $!\n";
        POSIX::_exit(127);
    };
}
waitpid($command, 0) == $command or die "subreaper.pl: waitpid: $!\n";
my $status = $?;

# This process's children, which are now only what COMMAND left: ended ones
# are reaped first, and the pids of the others read from /proc.
sub running_children {
    1 while waitpid(-1, POSIX::WNOHANG()) > 0;
    my @pids;
    for my $list (glob "/proc/$$/task/*/children") {
        open(my $fh, '<', $list) or next;
        push @pids, split ' ', (<$fh> // '');
    }
    return @pids;
}

# A process killed hands its own children on to this one: kill until none
# is left.
my $left = 0;
my $deadline = Time::HiRes::time() + $KILL_LIMIT;
while (my @pids = running_children()) {
    $left = 1;
    kill 'KILL', @pids;
    die "subreaper.pl: what $ARGV[0] left is still running after $KILL_LIMIT s\n"
        if Time::HiRes::time() > $deadline;
    Time::HiRes::sleep(0.001);
}
$status = ($status & 127) ? 128 + ($status & 127) : $status >> 8;
if ($left) {
    print STDERR "subreaper.pl: the run left a process running when it ended; killed\n";
    $status ||= $LEFT_RUNNING;
}
exit $status;
