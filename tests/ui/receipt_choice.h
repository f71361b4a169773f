#pragma once

// Choosing a receipt in a receipt list as a tap on its card does.

#include "models/receipt.h"
#include "ui/screens/operations/receipt_list_screen.h"
#include "ui/widgets/operations/operation_item.h"

namespace uitest {

// Chooses the first listed receipt of that type; false when none is listed.
inline bool chooseFirstOfType(ReceiptListScreen *screen, int type)
{
    for (int i = 0; i < screen->listModel()->rowCount(); ++i) {
        if (screen->listModel()->operationAt(i)->receipt->module_operation_type == type) {
            screen->chooseRow(i);
            return true;
        }
    }
    return false;
}

} // namespace uitest
