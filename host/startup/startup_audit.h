// The "--audit-mod-plugins" option: checks that every plug-in registered in the program is
// declared by one of the given manifests, prints the verdict and gives the exit code. Runs
// before any configuration file is read.
#pragma once

// -1 when the option is not on the command line, else 0 (PASS) or 1 (FAIL).
int startup_audit_mod_plugins(int argc, char** argv);
