/*
 * Stacks GroupedFormSection widgets in a vertical layout owned by the form, with the inset on
 * every side and spacing between them. It finds sections again by their position in that layout.
 */
#include "Views/Common/GroupedForm.h"

#include "Views/Common/GroupedFormSection.h"

#include <QVBoxLayout>

namespace pinlet {

GroupedForm::GroupedForm(QWidget* parent) : QWidget(parent) {
    sections_ = new QVBoxLayout(this);
    sections_->setContentsMargins(platformInset, platformInset, platformInset, platformInset);
    sections_->setSpacing(sectionSpacing);
}

GroupedFormSection* GroupedForm::addSection(const QString& header) {
    auto* section = new GroupedFormSection(header, this);
    sections_->addWidget(section);
    return section;
}

int GroupedForm::sectionCount() const {
    return sections_->count();
}

GroupedFormSection* GroupedForm::section(int index) const {
    auto* item = sections_->itemAt(index);
    // itemAt gives null for an index out of range, and the cast gives null for any item that is
    // not a section.
    return item ? qobject_cast<GroupedFormSection*>(item->widget()) : nullptr;
}

} // namespace pinlet
