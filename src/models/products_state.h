#pragma once

// The process-wide catalogue as products; next to utils/state, which cannot see the records.

#include <memory>
#include <vector>

struct Product;

namespace state {

// state::dataProducts read as products on first use.
std::vector<std::shared_ptr<Product>> &itemsLoaded();

} // namespace state
