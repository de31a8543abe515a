// version - the project's version as the build was given it, and the two
// long options that every program answers without running.
#pragma once

// project_version - the version text, e.g. "1.6.0"
const char* project_version();

// long_option - the first argument of ARGV that is exactly "--help" or
// "--version", or nullptr when there is none
const char* long_option(int argc, char** argv);
