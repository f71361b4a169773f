#pragma once

// The package look-up is a service call; this name stays for the forms that include it here.
#include "services/package_lookup.h"
