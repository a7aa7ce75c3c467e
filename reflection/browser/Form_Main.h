#pragma once

// The reflection browser's window: a tree of every type the reflection data
// lists, grouped by kind, with members, parameters and attributes; selecting
// a node lists the selected reflection object's properties, or the
// children of a group.

#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"
#include "platform/rtti/Rtti.h"

#include <memory>
#include <string>
#include <boost/unordered/unordered_flat_map.hpp>

namespace typescope {

using platform::rtti::TObject;
using platform::TTreeNode;

class TMainForm : public platform::TForm {
public:
    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    platform::TPanel* Panel1;
    platform::TPanel* Panel2;
    platform::TSplitter* Splitter1;
    platform::TTreeView* FObjTree;
    platform::TListView* FPropertyList;

    void FObjTreeChange(QObject* Sender, TTreeNode* Node);

protected:
    void DoCreate() override;
    void DoDestroy() override;

private:
    void BuildTypeTree();
    void AddType(platform::rtti::TRttiType* t);
    TTreeNode* AddClassType(platform::rtti::TRttiInstanceType* t);
    TTreeNode* AddRecordType(platform::rtti::TRttiRecordType* t);
    TTreeNode* AddTypeNode(platform::rtti::TRttiType* base, platform::rtti::TRttiType* t, const std::string& group);
    TTreeNode* AddObjectWithAttributes(const TObject* owner, const TObject* obj, const std::string& group);
    TTreeNode* AddObjectNode(const TObject* owner, const TObject* obj, const std::string& group);
    TTreeNode* FindOrAddGroupNode(TTreeNode* parent, const std::string& text);
    TTreeNode* AddMethodNode(platform::rtti::TRttiMethod* m);
    void AddFieldNode(platform::rtti::TRttiField* f);
    void AddPropertyNode(platform::rtti::TRttiProperty* p);
    TTreeNode* Lookup(const TObject* obj) const;

    void ShowNodeDetails(TTreeNode* Node);
    void ShowObject(const TObject* obj);
    void ShowGroup(TTreeNode* Node);
    void ReplaceColumns(std::initializer_list<std::pair<const char*, int>> columns);

    // Every reflection object the window shows belongs to this context; it
    // is released after the controls.
    platform::rtti::TRttiContext FContext;
    // The node of every reflection object in the tree, by object identity.
    std::unique_ptr<boost::unordered_flat_map<const TObject*, TTreeNode*>> FMap;
};

}  // namespace typescope
