/*
 * Edits a report template by keeping three things in step: the template in memory, the scene boxes
 * drawn from it, and a property panel for the selected item. The template is the source of truth:
 * rebuild() redraws the scene from it and loadProperties() refills the panel from it. Edits go the
 * other way, through applyProperties() for the panel and moveSelected() for a drag. Boxes refer to
 * items by band and item index, so the scene has to be rebuilt whenever items are added or
 * removed. Positions are millimetres in the template and pixels in the scene.
 */
#include "print/ui/designer.h"

#include "platform/dialogs.h"
#include "platform/paths.h"
#include "print/report.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace mercalo::print {

namespace {
// Converts in both directions: rebuild() multiplies by it, and ItemBox divides a drag distance by
// it. A 30 mm wide item is drawn 120 pixels wide.
constexpr double kScale = 4.0; // scene pixels per mm
}

/// Items are rectangles; moving one writes the new position back to the template.
class DesignerScene : public QGraphicsScene {
public:
    explicit DesignerScene(ReportDesigner* owner) : QGraphicsScene(owner), owner_(owner) {}
    ReportDesigner* owner_;
};

namespace {

// The box of one template item. It holds indices rather than a pointer, so it stays valid when a
// list reallocates, but only until items are inserted or removed before it; rebuild() then
// replaces it.
class ItemBox : public QGraphicsRectItem {
public:
    ItemBox(ReportDesigner* d, int band, int item, const QRectF& r)
        : QGraphicsRectItem(0, 0, r.width(), r.height()), d_(d), band_(band), item_(item)
    {
        setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    }
    int band_item() const { return item_; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override
    {
        // Reacts only to becoming selected. Losing the selection is ignored, so the property panel
        // keeps showing the last item after a click on empty space.
        if (change == ItemSelectedHasChanged && value.toBool())
            d_->select(band_, item_);
        return QGraphicsRectItem::itemChange(change, value);
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* e) override
    {
        QGraphicsRectItem::mouseReleaseEvent(e);
        // Only the distance dragged is used, so the band's offset in the scene and the padding of
        // thin lines cancel out. A drag of 20 pixels to the right gives 20 / 4 = 5 mm.
        QPointF moved = (pos() - startPos_) / kScale;
        // A plain click moves nothing and must not mark the template as modified. select() comes
        // first because moveSelected() works on the designer's selection, not on this box.
        if (!moved.isNull()) {
            d_->select(band_, item_);
            d_->moveSelected(moved.x(), moved.y());
        }
    }
    void mousePressEvent(QGraphicsSceneMouseEvent* e) override
    {
        startPos_ = pos();
        QGraphicsRectItem::mousePressEvent(e);
    }

private:
    ReportDesigner* d_;
    int band_, item_;
    QPointF startPos_;
};

} // namespace

// Holds pointers only. The controls are children of the designer and are deleted by Qt, so the
// destructor frees just this struct.
struct ReportDesigner::Props {
    QLineEdit* text;
    QLineEdit* format;
    QDoubleSpinBox *x, *y, *w, *h, *size;
    QCheckBox* bold;
    QComboBox* align;
};

ReportDesigner::ReportDesigner(const QString& path, Dialogs& dialogs, QWidget* parent, const QString& saveDir)
    : QWidget(parent), path_(path), saveDir_(saveDir.isEmpty() ? userReportsDir() : saveDir), dialogs_(dialogs),
      props_(new Props)
{
    setObjectName(QStringLiteral("frxDesigner"));
    setWindowTitle(QStringLiteral("Editor de relatório - %1").arg(path));
    try {
        tpl_ = readTemplateFile(path);
    } catch (const ReportError& e) {
        // After a failed read the editor still opens, with no bands; addItem() creates the first
        // one when needed.
        showError(dialogs_, e);
        tpl_.fileName = path;
    }
    scene_ = new DesignerScene(this);
    auto* view = new QGraphicsView(scene_, this);
    view->setObjectName(QStringLiteral("vwPagina"));

    auto* form = new QFormLayout;
    // Builds one numeric field, from 0 to max with one decimal. The signal is connected after the
    // range is set, and from then on each change of value goes to the selected item.
    auto spin = [&](const QString& name, double max) {
        auto* s = new QDoubleSpinBox(this);
        s->setObjectName(name);
        s->setRange(0, max);
        s->setDecimals(1);
        s->setSingleStep(0.5);
        connect(s, &QDoubleSpinBox::valueChanged, this, [this] { applyProperties(); });
        return s;
    };
    props_->text = new QLineEdit(this);
    props_->text->setObjectName(QStringLiteral("edtTexto"));
    // Text fields apply on Enter or when focus leaves, not on each keystroke, so the scene is not
    // redrawn while the user types.
    connect(props_->text, &QLineEdit::editingFinished, this, [this] { applyProperties(); });
    props_->format = new QLineEdit(this);
    props_->format->setObjectName(QStringLiteral("edtFormato"));
    connect(props_->format, &QLineEdit::editingFinished, this, [this] { applyProperties(); });
    props_->x = spin(QStringLiteral("edtX"), 1000);
    props_->y = spin(QStringLiteral("edtY"), 1000);
    props_->w = spin(QStringLiteral("edtLargura"), 1000);
    props_->h = spin(QStringLiteral("edtAltura"), 1000);
    props_->size = spin(QStringLiteral("edtFonte"), 72);
    props_->bold = new QCheckBox(QStringLiteral("Negrito"), this);
    props_->bold->setObjectName(QStringLiteral("chkNegrito"));
    connect(props_->bold, &QCheckBox::toggled, this, [this] { applyProperties(); });
    props_->align = new QComboBox(this);
    props_->align->setObjectName(QStringLiteral("cbAlinhamento"));
    props_->align->addItems({QStringLiteral("Esquerda"), QStringLiteral("Centro"), QStringLiteral("Direita")});
    connect(props_->align, &QComboBox::currentIndexChanged, this, [this] { applyProperties(); });
    form->addRow(QStringLiteral("Texto / expressão"), props_->text);
    form->addRow(QStringLiteral("Formato"), props_->format);
    form->addRow(QStringLiteral("X (mm)"), props_->x);
    form->addRow(QStringLiteral("Y (mm)"), props_->y);
    form->addRow(QStringLiteral("Largura (mm)"), props_->w);
    form->addRow(QStringLiteral("Altura (mm)"), props_->h);
    form->addRow(QStringLiteral("Fonte (pt)"), props_->size);
    form->addRow(QString(), props_->bold);
    form->addRow(QStringLiteral("Alinhamento"), props_->align);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& name, const QString& caption, auto slot) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(QStringLiteral("btnNovoTexto"), QStringLiteral("Texto"), [this] { addItem(ItemKind::Text); });
    button(QStringLiteral("btnNovaLinha"), QStringLiteral("Linha"), [this] { addItem(ItemKind::Line); });
    button(QStringLiteral("btnNovoCodigo"), QStringLiteral("Código de barras"), [this] { addItem(ItemKind::Barcode); });
    button(QStringLiteral("btnExcluir"), QStringLiteral("Excluir"), [this] { deleteSelected(); });
    button(QStringLiteral("btnSalvar"), QStringLiteral("Salvar"), [this] { save(); });

    auto* side = new QVBoxLayout;
    side->addLayout(form);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(view, 3);
    top->addLayout(side, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(buttons);
    lay->addLayout(top);
    resize(1100, 750);
    rebuild();
    loadProperties();
}

ReportDesigner::~ReportDesigner()
{
    delete props_;
}

// Redraws everything from the template: bands are stacked from the top, each with its items placed
// relative to the band's own top edge. Clearing the scene deletes every ItemBox, so no pointer to
// one may be kept across this call.
void ReportDesigner::rebuild()
{
    scene_->clear();
    // The printable width, without the side margins. Item x positions count from the left margin,
    // which is scene x = 0.
    const double w = (tpl_.page.width - tpl_.page.marginLeft - tpl_.page.marginRight) * kScale;
    double y = 0;
    for (int b = 0; b < tpl_.bands.size(); ++b) {
        const Band& band = tpl_.bands[b];
        auto* frame = scene_->addRect(0, y, w, band.height * kScale, QPen(Qt::gray, 0, Qt::DashLine));
        // Keeps the band frame behind the items, so that it does not cover them.
        frame->setZValue(-1);
        auto* label = scene_->addSimpleText(
            bandKindName(band.kind) + (band.dataSet.isEmpty() ? QString() : QStringLiteral(": ") + band.dataSet));
        label->setBrush(Qt::darkGray);
        label->setPos(w + 6, y);
        for (int i = 0; i < band.items.size(); ++i) {
            const Item& it = band.items[i];
            // A line may have zero width or height, which would leave nothing to grab. The box is
            // padded by 0.5 mm: a new 40 x 0 mm line becomes 40.5 x 0.5 mm, or 162 x 2 pixels. The
            // padding exists only in the scene and is not written to the template.
            QRectF r = it.kind == ItemKind::Line ? it.rect.normalized().adjusted(0, 0, 0.5, 0.5) : it.rect;
            auto* box = new ItemBox(this, b, i, QRectF(0, 0, r.width() * kScale, r.height() * kScale));
            box->setPos(r.x() * kScale, y + r.y() * kScale);
            box->setPen(QPen(b == selBand_ && i == selItem_ ? Qt::blue : Qt::black, 0));
            scene_->addItem(box);
            if (it.kind == ItemKind::Text || it.kind == ItemKind::Barcode) {
                auto* t = new QGraphicsSimpleTextItem(
                    it.kind == ItemKind::Barcode ? QStringLiteral("▌▌▌ ") + it.text : it.text, box);
                QFont f = t->font();
                // Converts points to millimetres (25.4 / 72), then to scene pixels, then back to
                // screen points at about 1.33 pixels each. A 10 pt font comes out at about 10.6;
                // very small fonts are held at 4 so they remain visible.
                f.setPointSizeF(std::max(4.0, it.font.size * kScale * 25.4 / 72.0 / 1.33));
                f.setBold(it.font.bold);
                t->setFont(f);
            }
        }
        // The 8 pixel gap separates bands on screen only and has no counterpart in the template.
        y += band.height * kScale + 8;
    }
}

void ReportDesigner::select(int band, int item)
{
    selBand_ = band;
    selItem_ = item;
    loadProperties();
}

void ReportDesigner::loadProperties()
{
    // Each setter below can emit a change signal that runs applyProperties(). Without this flag
    // the first one would write a half-filled panel back over the item.
    loading_ = true;
    // With no valid selection the panel shows the values of a default Item, so select(-1, -1) also
    // resets the fields.
    bool has =
        selBand_ >= 0 && selBand_ < tpl_.bands.size() && selItem_ >= 0 && selItem_ < tpl_.bands[selBand_].items.size();
    Item def;
    const Item& it = has ? tpl_.bands[selBand_].items[selItem_] : def;
    props_->text->setText(it.text);
    props_->format->setText(it.format);
    props_->x->setValue(it.rect.x());
    props_->y->setValue(it.rect.y());
    props_->w->setValue(it.rect.width());
    props_->h->setValue(it.rect.height());
    props_->size->setValue(it.font.size);
    props_->bold->setChecked(it.font.bold);
    props_->align->setCurrentIndex(it.align & Qt::AlignHCenter ? 1 : (it.align & Qt::AlignRight ? 2 : 0));
    loading_ = false;
}

// Copies the whole panel into the selected item, whichever control changed. It does nothing while
// loadProperties() is filling the panel or when nothing is selected.
void ReportDesigner::applyProperties()
{
    if (loading_ || selBand_ < 0 || selItem_ < 0)
        return;
    Item& it = tpl_.bands[selBand_].items[selItem_];
    it.text = props_->text->text();
    it.format = props_->format->text();
    it.rect = QRectF(props_->x->value(), props_->y->value(), props_->w->value(), props_->h->value());
    // The field allows 0, but the template keeps a font size of at least 1.
    it.font.size = std::max(1.0, props_->size->value());
    it.font.bold = props_->bold->isChecked();
    // The panel edits only horizontal alignment, so the vertical flags are carried over. Indices 1
    // and 2 are centre and right; any other index means left.
    Qt::Alignment v = it.align & Qt::AlignVertical_Mask;
    int a = props_->align->currentIndex();
    it.align = v | (a == 1 ? Qt::AlignHCenter : (a == 2 ? Qt::AlignRight : Qt::AlignLeft));
    modified_ = true;
    // Queued, so the boxes are deleted and redrawn from the event loop and not inside the signal
    // of the control being edited. Qt drops the call if the designer is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void ReportDesigner::moveSelected(double dx, double dy)
{
    if (selBand_ < 0 || selItem_ < 0)
        return;
    // Only the template and the panel are updated. After a drag the box already sits where the
    // mouse left it, and rebuilding here would delete it inside its own release event.
    tpl_.bands[selBand_].items[selItem_].rect.translate(dx, dy);
    modified_ = true;
    loadProperties();
}

void ReportDesigner::addItem(ItemKind kind)
{
    // New items go to the band of the current selection, or to the first band when nothing is
    // selected. A template without bands first gets a 20 mm title band.
    int band = selBand_ >= 0 ? selBand_ : 0;
    if (tpl_.bands.isEmpty()) {
        Band b;
        b.kind = BandKind::Title;
        b.height = 20;
        tpl_.bands.append(b);
    }
    Item it;
    it.kind = kind;
    it.rect = kind == ItemKind::Line ? QRectF(0, 1, 40, 0) : QRectF(0, 0, 30, kind == ItemKind::Barcode ? 12 : 4);
    if (kind == ItemKind::Text)
        it.text = QStringLiteral("Texto");
    if (kind == ItemKind::Barcode) {
        it.barcodeType = QStringLiteral("code128");
        it.text = QStringLiteral("[pro_barra]");
    }
    tpl_.bands[band].items.append(it);
    // Selecting before rebuild() makes the new box appear with the blue outline and puts its
    // values in the panel.
    select(band, int(tpl_.bands[band].items.size()) - 1);
    modified_ = true;
    rebuild();
}

void ReportDesigner::deleteSelected()
{
    if (selBand_ < 0 || selItem_ < 0)
        return;
    tpl_.bands[selBand_].items.removeAt(selItem_);
    // The removed index now belongs to the next item or to none, so the selection is cleared
    // before anything uses it. rebuild() then gives the remaining boxes their shifted indices.
    select(-1, -1);
    modified_ = true;
    rebuild();
}

QString ReportDesigner::savePath() const
{
    // Only the file name of path_ is kept: a template opened as /a/b/x.fr3 is saved as x.fr3 in
    // saveDir_.
    return QDir(saveDir_).filePath(QFileInfo(path_).fileName());
}

bool ReportDesigner::save()
{
    const QString target = savePath();
    try {
        // mkpath() also succeeds when the folder already exists, so this fails only if it cannot
        // be created.
        if (!QDir().mkpath(saveDir_))
            throw ReportError(QStringLiteral("Não foi possível criar a pasta %1").arg(saveDir_));
        writeTemplateFile(tpl_, target);
    } catch (const ReportError& e) {
        showError(dialogs_, e);
        return false;
    }
    // State changes only after a successful write, so a failed save leaves the template marked as
    // modified. Listeners of saved() already see the new path and a cleared flag.
    path_ = target;
    modified_ = false;
    emit saved(path_);
    return true;
}

} // namespace mercalo::print
