// The four variables through which parent, child and application meet.
#pragma once

#define ENV_PARENT_MARKER "VESPIR_ONEFILE_PARENT"
#define ENV_START_STAMP "VESPIR_ONEFILE_START"
#define ENV_MODULE_DIRECTORY "VESPIR_ONEFILE_DIRECTORY"
#define ENV_ORIGINAL_ARGV0 "VESPIR_ORIGINAL_ARGV0"
