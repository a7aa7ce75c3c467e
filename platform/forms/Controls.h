#pragma once

// The tree view, report list view, panel and splitter that windows are
// designed with, over Qt widgets. Items carry an untyped data reference
// that they do not own.

#include <QFrame>
#include <QSplitter>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// A panel without an outer bevel.
class TPanel : public QFrame {
public:
    explicit TPanel(QWidget* parent = nullptr);
};

// Divides the window between panels; dragging never collapses one.
class TSplitter : public QSplitter {
public:
    explicit TSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);
};

// --- tree view -----------------------------------------------------------------

class TTreeNodes;

class TTreeNode : public QTreeWidgetItem {
public:
    void* Data = nullptr;
    std::string Text() const;
    TTreeNode* getFirstChild() const noexcept { return FFirstChild; }
    TTreeNode* getNextSibling() const noexcept { return FNextSibling; }

private:
    friend class TTreeNodes;
    TTreeNode* FFirstChild = nullptr;
    TTreeNode* FLastChild = nullptr;
    TTreeNode* FNextSibling = nullptr;
};

// The nodes of a tree view. Nodes are only ever appended, so siblings are
// walked through links of their own instead of searching Qt's child lists.
class TTreeNodes {
public:
    explicit TTreeNodes(QTreeWidget& tree) : FTree(tree) {}
    ~TTreeNodes();
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;

    // No repainting between the two; nodes added meanwhile reach the view
    // in one step at the end.
    void BeginUpdate();
    void EndUpdate();
    // Appends a last child of parent, or a last top-level node without one.
    TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
    TTreeNode* GetFirstNode() const noexcept { return FFirst; }
    int Count() const noexcept { return FCount; }

private:
    QTreeWidget& FTree;
    TTreeNode* FFirst = nullptr;
    TTreeNode* FLast = nullptr;
    int FCount = 0;
    int FUpdating = 0;
    QList<QTreeWidgetItem*> FPendingTopLevel;
};

class TTreeView : public QTreeWidget {
public:
    explicit TTreeView(QWidget* parent = nullptr);

    TTreeNodes& Items() noexcept { return FItems; }
    TTreeNode* Selected() const;
    void SetReadOnly(bool readOnly);
    void SetIndent(int pixels) { setIndentation(pixels); }

    // The selected node changed (to none, possibly).
    std::function<void(QObject* sender, TTreeNode* node)> OnChange;

private:
    TTreeNodes FItems{*this};
};

// --- list view in report style --------------------------------------------------

class TListItem : public QTreeWidgetItem {
public:
    void* Data = nullptr;
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    void AddSubItem(const std::string& text);
    std::vector<std::string> SubItems() const;

private:
    int FSubItems = 0;
};

struct TListColumn {
    std::string Caption;
    int Width = 50;
    bool AutoSize = false;
};

class TListView;

class TListColumns {
public:
    explicit TListColumns(TListView& view) : FView(view) {}
    void BeginUpdate() { ++FUpdating; }
    void EndUpdate();
    void Clear();
    TListColumn& Add(const std::string& caption, int width, bool autoSize = false);
    int Count() const noexcept { return static_cast<int>(FColumns.size()); }
    const TListColumn& operator[](int index) const { return FColumns.at(static_cast<std::size_t>(index)); }

private:
    void Apply();
    TListView& FView;
    std::deque<TListColumn> FColumns;
    int FUpdating = 0;
};

class TListItems {
public:
    explicit TListItems(TListView& view) : FView(view) {}
    void BeginUpdate();
    void EndUpdate();
    void Clear();
    TListItem* Add();
    int Count() const;
    TListItem* Item(int index) const;

private:
    TListView& FView;
    int FUpdating = 0;
};

class TListView : public QTreeWidget {
public:
    explicit TListView(QWidget* parent = nullptr);
    TListColumns& Columns() noexcept { return FColumns; }
    TListItems& Items() noexcept { return FItems; }

private:
    TListColumns FColumns{*this};
    TListItems FItems{*this};
};

}  // namespace platform
