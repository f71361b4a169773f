#pragma once

// The process-wide catalogue as products; next to utils/state, which cannot see the records.

#include <memory>
#include <string>
#include <vector>

#include "utils/env.h"
#include "utils/json.h"

struct Product;

namespace state {

std::vector<std::shared_ptr<Product>> &itemsLoaded(); // dataProducts read as products
// The catalogue state holder's records of the store's "products" of version `storedText`, read on
// its worker: when itemsLoaded is first used after this, while the store still holds that and
// dataProducts holds no other snapshot, it is these records (shared, not copied) and nothing is
// converted on the calling thread. Changes nothing once itemsLoaded has been made.
void offerItemsLoaded(StoreVersion stored,
                      std::shared_ptr<const std::vector<std::shared_ptr<Product>>> records);

} // namespace state
