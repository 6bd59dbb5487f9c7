#pragma once
// A small visual editor of a report template: bands stacked as on paper,
// items selected, moved and resized with the mouse, a property panel for the
// text/expression, font, alignment and format; save writes the file back.
// objectName "frxDesigner".
#include "print/template.h"

#include <QWidget>

namespace mercalo {
class Dialogs;
}

namespace mercalo::print {

class DesignerScene;

class ReportDesigner : public QWidget {
    Q_OBJECT
public:
    /// Opens `path`; a bad file is reported through Dialogs and leaves an empty template.
    /// Saving writes the file of the same name in `saveDir`, by default the user's
    /// own templates (found before the installed ones), never over an installed one.
    ReportDesigner(const QString& path, Dialogs& dialogs, QWidget* parent = nullptr, const QString& saveDir = {});
    ~ReportDesigner() override;

    const Template& currentTemplate() const { return tpl_; }
    Template& editableTemplate() { return tpl_; }
    /// Selects item `item` of band `band` (tests, keyboard); -1 clears.
    void select(int band, int item);
    int selectedBand() const { return selBand_; }
    int selectedItem() const { return selItem_; }
    /// Moves the selected item by (dx, dy) mm.
    void moveSelected(double dx, double dy);
    /// Writes the template to its file in the save folder; false (and a message) on failure.
    bool save();
    /// Where save() writes.
    QString savePath() const;
    bool isModified() const { return modified_; }

signals:
    void saved(const QString& path);

private:
    friend class DesignerScene;
    void rebuild();
    void loadProperties();
    void applyProperties();
    void addItem(ItemKind kind);
    void deleteSelected();

    QString path_;
    QString saveDir_;
    Dialogs& dialogs_;
    Template tpl_;
    int selBand_ = -1;
    int selItem_ = -1;
    bool modified_ = false;
    bool loading_ = false;
    DesignerScene* scene_ = nullptr;
    struct Props;
    Props* props_ = nullptr;
};

} // namespace mercalo::print
