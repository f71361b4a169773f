#pragma once

// The application's logging categories, one per area. Every message type is on by default; a user
// or a test turns an area off with QT_LOGGING_RULES (e.g. "kassa.store.info=false") or
// QLoggingCategory::setFilterRules.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)        // kassa.app: start, single instance, updates
Q_DECLARE_LOGGING_CATEGORY(lcStore)      // kassa.store: the local store and its file writes
Q_DECLARE_LOGGING_CATEGORY(lcService)    // kassa.service: the service address and channel calls
Q_DECLARE_LOGGING_CATEGORY(lcFm)         // kassa.fm: the fiscal module's set-up and watchdog
Q_DECLARE_LOGGING_CATEGORY(lcPosting)    // kassa.posting: receipts and shift postings
Q_DECLARE_LOGGING_CATEGORY(lcShift)      // kassa.shift: shift state and reports
Q_DECLARE_LOGGING_CATEGORY(lcCatalogue)  // kassa.catalogue: catalogue and classifier
Q_DECLARE_LOGGING_CATEGORY(lcSettings)   // kassa.settings: station and terminal settings
Q_DECLARE_LOGGING_CATEGORY(lcAuth)       // kassa.auth: sign-in
Q_DECLARE_LOGGING_CATEGORY(lcSale)       // kassa.sale: the sale desk and the unsent-receipt poll
Q_DECLARE_LOGGING_CATEGORY(lcOperations) // kassa.operations: the receipt lists
Q_DECLARE_LOGGING_CATEGORY(lcUi)         // kassa.ui: shared controls
