# The version is set once, by project(VERSION) in the top CMakeLists.txt; the resource script,
# the manifest and the program's own answer to the page all take it from here.
set(KELDRIN_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(KELDRIN_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(KELDRIN_VERSION_QUAD "${KELDRIN_VERSION}.0")
file(CONFIGURE OUTPUT "${KELDRIN_GENERATED}/keldrin_version.h" CONTENT
"// Written by the build from project(VERSION).
#pragma once

#define KELDRIN_VERSION \"${KELDRIN_VERSION}\"
")
