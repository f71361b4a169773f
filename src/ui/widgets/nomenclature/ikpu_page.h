#pragma once

// The classifier picker: a full page that walks the classifier tree level by level, searches it
// by text and keeps favourite codes (store key "fav_ikpu"). A chosen code goes to state::ikpu()
// padded to 17 characters and its name to state::ikpuTitle(); then the page closes itself.

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "blocks/ikpu/ikpu_bloc.h"
#include "models/ikpu.h"
#include "platform/timing.h"

namespace timing {
inline Duration ikpuSearchBorder{std::chrono::milliseconds(200)}; // the search box's border changing colour
inline Duration ikpuScrollThumb{std::chrono::milliseconds(900)};  // the thumb staying after a scroll
} // namespace timing

class PrimaryBtn;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVariantAnimation;
class IkpuPage;

// One card of the grids, drawn by itself; its accessible name is its visible text.
class IkpuCard : public QAbstractButton
{
    Q_OBJECT
public:
    IkpuCard(IkpuPage *page, const Ikpu &entry, bool category, const QColor &colour, bool showIcon,
             const QString &fallbackTitle, QWidget *parent);
    bool isCategory() const { return m_category; }
    const Ikpu &entry() const { return m_entry; }
    QToolButton *star() const { return m_star; }
    void refreshStar();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    IkpuPage *m_page;
    Ikpu m_entry;
    bool m_category;
    QColor m_colour;
    bool m_showIcon;
    QString m_title;
    QToolButton *m_star = nullptr;
};

class IkpuPage : public QWidget
{
    Q_OBJECT
public:
    enum class Grid { None, Nodes, Search, Favourites };

    explicit IkpuPage(QWidget *parent = nullptr);
    ~IkpuPage() override;

    // The card palette, in order.
    static const std::vector<QColor> &cardPalette();
    // The code of a favourite as stored: right-padded with "0" to 3 characters.
    static QString favouriteCode(const Ikpu &entry);
    static bool isCategoryEntry(const Ikpu &entry); // a count present and not the text "null"
    static bool countIsZero(const Ikpu &entry);

    bool isFavourite(const Ikpu &entry) const;
    void pressCategory(const Ikpu &entry);
    void pick(const Ikpu &entry);
    void toggleStar(const Ikpu &entry);
    void pressFavouritesButton();
    void pressBack();
    void closePage();

    const QStringList &codePath() const { return m_codePath; }
    QString currentTitle() const { return m_currentTitle; }
    bool searchMark() const { return m_searchMark; }
    bool favouritesMark() const { return m_favMark; }
    Grid shownGrid() const { return m_grid; }
    QList<IkpuCard *> cards() const;
    QLineEdit *searchField() const { return m_search; }
    PrimaryBtn *favouritesButton() const { return m_favButton; }
    PrimaryBtn *backButton() const { return m_backButton; }
    PrimaryBtn *closeButton() const { return m_closeButton; }
    // "loading", "grid", "emptyFavourites" or "error".
    QString shownView() const;
    // The search box's border as drawn now, and whether it is changing.
    QColor searchBorderColor() const { return m_borderColor; }
    bool searchBorderChanging() const;
    QScrollArea *gridScroll() const { return m_scroll; }
    // Whether the grid's thumb shows: only while the grid scrolls.
    bool scrollThumbShown() const { return m_thumbShown; }

signals:
    void closedPage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onSearchEdited(const QString &text);
    void render(const IkpuState &state);
    void showGrid(const std::vector<Ikpu> &entries, Grid kind);
    void layoutCards();
    void readFavourites();
    void writeFavourites();
    void refreshButtons();
    void refreshSearchLook();
    void toTopLevel();
    void showBorder(const QColor &colour);
    void showThumb(bool shown);

    QStringList m_codePath;
    QString m_currentTitle;
    bool m_searchMark = false;
    bool m_favMark = false;
    std::vector<Ikpu> m_shown;
    std::vector<Ikpu> m_favourites;
    Grid m_grid = Grid::None;
    bool m_closed = false;

    QFrame *m_searchBox = nullptr;
    QLabel *m_searchIcon = nullptr;
    QLineEdit *m_search = nullptr;
    PrimaryBtn *m_favButton = nullptr;
    PrimaryBtn *m_backButton = nullptr;
    QWidget *m_backBox = nullptr;
    PrimaryBtn *m_closeButton = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QWidget *m_emptyFavView = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_gridLayout = nullptr;
    QList<IkpuCard *> m_cards;
    int m_columns = 0;
    QColor m_borderColor;
    QVariantAnimation *m_borderAnimation = nullptr;
    QTimer *m_thumbTimer = nullptr;
    bool m_thumbShown = true;
};

// The one builder the product forms and the cart-line editor push the picker with.
IkpuPage *ikpuPickerBuilder();
