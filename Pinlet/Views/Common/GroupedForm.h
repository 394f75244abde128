#pragma once

#include <QWidget>

class QVBoxLayout;

namespace pinlet {

class GroupedFormSection;

// A form in the grouped style: sections stacked top to bottom with the platform's inset around
// them. It does not scroll; it is as tall as its sections.
class GroupedForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int platformInset = 16;
    static constexpr int sectionSpacing = 18;

    explicit GroupedForm(QWidget* parent = nullptr);

    // An empty `header` gives a section without a header title.
    GroupedFormSection* addSection(const QString& header = {});
    int sectionCount() const;
    GroupedFormSection* section(int index) const;

private:
    QVBoxLayout* sections_ = nullptr;
};

} // namespace pinlet
