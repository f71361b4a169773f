#pragma once

// The picker's index is the catalogue's one index, in models.
#include "models/catalogue_index.h"
