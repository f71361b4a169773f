/*
 * Defines each logging category once for the whole program; filter rules match the quoted string,
 * not the variable, so changing a string detaches the rules written for it.
 */
#include "logging.h"

Q_LOGGING_CATEGORY(lcApp, "kassa.app")
Q_LOGGING_CATEGORY(lcStore, "kassa.store")
Q_LOGGING_CATEGORY(lcService, "kassa.service")
Q_LOGGING_CATEGORY(lcFm, "kassa.fm")
Q_LOGGING_CATEGORY(lcPosting, "kassa.posting")
Q_LOGGING_CATEGORY(lcShift, "kassa.shift")
Q_LOGGING_CATEGORY(lcCatalogue, "kassa.catalogue")
Q_LOGGING_CATEGORY(lcSettings, "kassa.settings")
Q_LOGGING_CATEGORY(lcAuth, "kassa.auth")
Q_LOGGING_CATEGORY(lcSale, "kassa.sale")
Q_LOGGING_CATEGORY(lcOperations, "kassa.operations")
Q_LOGGING_CATEGORY(lcUi, "kassa.ui")
