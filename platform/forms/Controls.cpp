/*
 * Implements a panel, a non-collapsing splitter, a tree view and a report-style list view on top
 * of Qt item widgets. Tree nodes keep their own first-child, last-child and next-sibling links,
 * which TTreeNodes::AddChild maintains as it appends. BeginUpdate and EndUpdate nest through a
 * counter: the outermost pair turns repainting off and on, and the tree also holds back new
 * top-level nodes in a pending list that reaches the view in one step. List columns live in a
 * deque and are pushed to the header by Apply, either after each change or once when the outermost
 * column update ends. List items use column 0 for the caption and columns 1 onward for sub-items.
 */
#include "platform/forms/Controls.h"

#include "platform/forms/Forms.h"

#include <QHeaderView>

namespace platform {

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

TSplitter::TSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    setChildrenCollapsible(false);
}

// --- tree view -----------------------------------------------------------------

std::string TTreeNode::Text() const
{
    return FromQ(text(0));
}

TTreeNodes::~TTreeNodes()
{
    // Pending nodes are not yet in any tree widget, so nothing else would delete them; once added,
    // the QTreeWidget owns them.
    qDeleteAll(FPendingTopLevel);  // only when an update was never closed
}

void TTreeNodes::BeginUpdate()
{
    // Only the outermost call turns repainting off; nested calls just count, so two calls leave
    // FUpdating at 2.
    if (FUpdating++ == 0)
        FTree.setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate does nothing; otherwise only the call that
    // brings the counter to zero flushes and repaints.
    if (FUpdating == 0 || --FUpdating > 0)
        return;
    if (!FPendingTopLevel.isEmpty()) {
        // Adding every pending top-level node in one call spares the view one update per node.
        FTree.addTopLevelItems(FPendingTopLevel);
        FPendingTopLevel.clear();
    }
    FTree.setUpdatesEnabled(true);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::string& text)
{
    auto* node = new TTreeNode;
    node->setText(0, ToQ(text));
    if (parent) {
        // Children of a node that is not in the view yet cost Qt nothing.
        parent->addChild(node);
        (parent->FLastChild ? parent->FLastChild->FNextSibling : parent->FFirstChild) = node;
        // The conditional expression picks the link that receives the new node: the last child's
        // next-sibling link, or the parent's first-child link when it has no children yet.
        // FLastChild keeps the next append from walking the siblings.
        parent->FLastChild = node;
    } else {
        // A pending node is still linked through FFirst and FLast at once, so GetFirstNode and
        // sibling walks already see it before it is in the view.
        if (FUpdating)
            FPendingTopLevel.append(node);
        else
            FTree.addTopLevelItem(node);
        (FLast ? FLast->FNextSibling : FFirst) = node;
        FLast = node;
    }
    // FCount counts nodes at every depth, not only top-level ones.
    ++FCount;
    return node;
}

TTreeView::TTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    // Nothing is selected until the user selects it (Qt would otherwise
    // make the first node current when the tree first gets the focus).
    setCurrentIndex(QModelIndex());
    // current is null when the selection is cleared; HandleEvent turns an exception from OnChange
    // into an error box instead of letting it leave the Qt signal.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (OnChange)
            HandleEvent([&] { OnChange(this, static_cast<TTreeNode*>(current)); });
    });
}

TTreeNode* TTreeView::Selected() const
{
    // The cast relies on every item having been created as a TTreeNode, as AddChild does.
    return static_cast<TTreeNode*>(currentItem());
}

void TTreeView::SetReadOnly(bool readOnly)
{
    // Read-only turns editing off entirely; otherwise editing starts only from the edit key.
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers : QAbstractItemView::EditKeyPressed);
}

// --- list view -------------------------------------------------------------------

void TListItem::SetCaption(const std::string& caption)
{
    setText(0, ToQ(caption));
}

std::string TListItem::Caption() const
{
    return FromQ(text(0));
}

void TListItem::AddSubItem(const std::string& text)
{
    // Sub-items fill columns 1, 2, ... in call order. For example, after two calls FSubItems is 2
    // and the texts sit in columns 1 and 2.
    setText(++FSubItems, ToQ(text));
}

std::vector<std::string> TListItem::SubItems() const
{
    std::vector<std::string> texts;
    for (int i = 1; i <= FSubItems; ++i)
        texts.push_back(FromQ(text(i)));
    return texts;
}

void TListColumns::EndUpdate()
{
    // As with the tree, an unmatched end is ignored, and only the outermost end applies the
    // columns once.
    if (FUpdating > 0 && --FUpdating == 0)
        Apply();
}

void TListColumns::Clear()
{
    FColumns.clear();
    if (!FUpdating)
        Apply();
}

TListColumn& TListColumns::Add(const std::string& caption, int width, bool autoSize)
{
    // A deque keeps references to existing elements valid when appending, so a reference returned
    // earlier survives later Add calls (but not Clear).
    TListColumn& column = FColumns.emplace_back(TListColumn{caption, width, autoSize});
    if (!FUpdating)
        Apply();
    return column;
}

void TListColumns::Apply()
{
    QStringList captions;
    for (const TListColumn& column : FColumns)
        captions << ToQ(column.Caption);
    // With no columns Qt still gets one column with a blank header label, so after Clear the
    // header shows a single empty section.
    FView.setColumnCount(std::max<int>(1, Count()));
    FView.setHeaderLabels(captions.isEmpty() ? QStringList{QString()} : captions);
    QHeaderView* header = FView.header();
    // Stretching is decided column by column through AutoSize rather than always given to the last
    // section.
    header->setStretchLastSection(false);
    for (int i = 0; i < Count(); ++i) {
        const TListColumn& column = FColumns[static_cast<std::size_t>(i)];
        // Auto-sized columns share the leftover width and ignore Width; the others start at Width
        // pixels and the user can drag them.
        header->setSectionResizeMode(i, column.AutoSize ? QHeaderView::Stretch : QHeaderView::Interactive);
        if (!column.AutoSize)
            header->resizeSection(i, column.Width);
    }
}

void TListItems::BeginUpdate()
{
    if (FUpdating++ == 0)
        FView.setUpdatesEnabled(false);
}

void TListItems::EndUpdate()
{
    // Items are not held back here, so ending an update only turns repainting on again.
    if (FUpdating > 0 && --FUpdating == 0)
        FView.setUpdatesEnabled(true);
}

void TListItems::Clear()
{
    // Clearing deletes the items, so pointers returned by Add or Item no longer point to live
    // items.
    FView.clear();
}

TListItem* TListItems::Add()
{
    auto* item = new TListItem;
    FView.addTopLevelItem(item);
    return item;
}

int TListItems::Count() const
{
    return FView.topLevelItemCount();
}

TListItem* TListItems::Item(int index) const
{
    // Qt returns null for an index out of range.
    return static_cast<TListItem*>(FView.topLevelItem(index));
}

TListView::TListView(QWidget* parent) : QTreeWidget(parent)
{
    // Without root decoration and with focus spanning every column, the rows read as a flat report
    // list.
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
}

}  // namespace platform
