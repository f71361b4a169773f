#pragma once

// A strip above the pages, shown for as long as the store cannot write its file.

#include <QLabel>

class BoolNotifier;

class StoreFailureStrip : public QLabel
{
    Q_OBJECT
public:
    // Follows `failing` (by default the store's own notifier).
    explicit StoreFailureStrip(QWidget *parent = nullptr, BoolNotifier *failing = nullptr);
};

inline constexpr const char *kStoreFailureText = "Не удаётся сохранить данные на диск";
