#include "products_state.h"

#include "product.h"
#include "utils/state.h"

namespace state {

std::vector<std::shared_ptr<Product>> &itemsLoaded()
{
    static std::vector<std::shared_ptr<Product>> list = [] {
        std::vector<std::shared_ptr<Product>> out;
        const Json &raw = dataProducts();
        if (raw.is_array())
            for (const auto &entry : raw)
                out.push_back(Product::fromJsonPtr(entry));
        return out;
    }();
    return list;
}

} // namespace state
