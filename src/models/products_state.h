#pragma once

// The process-wide catalogue as products; next to utils/state, which cannot see the records.

#include <memory>
#include <vector>

#include "utils/json.h"

struct Product;

namespace state {

std::vector<std::shared_ptr<Product>> &itemsLoaded(); // dataProducts read as products
// The catalogue state holder's records of the store snapshot `stored`, read on its worker: when
// itemsLoaded is first used after this, it is these records (shared, not copied) and nothing is
// converted on the calling thread. Changes nothing once itemsLoaded has been made, nor when
// dataProducts already holds another snapshot.
void offerItemsLoaded(std::shared_ptr<const Json> stored,
                      std::shared_ptr<const std::vector<std::shared_ptr<Product>>> records);

} // namespace state
