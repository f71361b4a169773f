#pragma once

// The root view: the main window with the page stack, the overlay layer above it and the
// floating messages above both.

#include <QWidget>

class Navigator;

// Registers the compiled-in icons and pictures and fills in the page directory; main and the widget
// tests call it once.
void initUiResources();
// Qt's own texts (standard buttons, the file dialog, the text fields' context menus) in the UI
// language: Russian, which Uzbek falls back to as Qt has no Uzbek. False when they cannot be loaded.
bool installPlatformTranslations();

class MyApp : public QWidget
{
    Q_OBJECT
public:
    explicit MyApp(QWidget *parent = nullptr);
    ~MyApp() override;
    Navigator *navigator() const { return m_navigator; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Navigator *m_navigator = nullptr;
};

inline constexpr const char *kWindowTitle = "zelvano. Virtualnaya kassa";
