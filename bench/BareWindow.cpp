// The baseline of typescope's start-up: the same window with the same
// empty controls, and no reflection data.

#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"

#include <QVBoxLayout>

namespace {

// A form built like the reflection browser's window, with the same title, size, splitter and empty
// tree and list, but with no data loaded into it.
class TBareForm : public platform::TForm {
public:
    TBareForm()
    {
        setWindowTitle(QStringLiteral("Reflection Browser"));
        resize(773, 636);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The vertical splitter holds two panels: a tree view on top and a one-column list view
        // below, each filling its panel through its own layout.
        auto* splitter = new platform::TSplitter(Qt::Vertical, this);
        layout->addWidget(splitter);
        auto* top = new platform::TPanel(splitter);
        (new QVBoxLayout(top))->addWidget(new platform::TTreeView(top));
        auto* bottom = new platform::TPanel(splitter);
        auto* list = new platform::TListView(bottom);
        list->Columns().Add("Name", 0, true);
        (new QVBoxLayout(bottom))->addWidget(list);
        splitter->addWidget(top);
        splitter->addWidget(bottom);
        splitter->setSizes({313, 318});
        // Called only after every child control is in place.
        Created();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    platform::TApplication application(argc, argv);
    application.Initialize();
    // Run's result becomes the process exit status.
    application.CreateForm<TBareForm>();
    return application.Run();
}
