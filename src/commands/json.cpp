// Boost.JSON is used header-only so that the MinGW build needs no Boost binaries.
#include <boost/json/src.hpp>
