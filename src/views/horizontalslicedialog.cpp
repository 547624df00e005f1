/*
 * Runs the slice-export dialog, which has three plots. The map shows the model outline, the
 * scheme's profiles, the fault traces and the section line. The section plot shows a colour map of
 * one of four cubes along that line, with horizons and fault crossings on it, and the third plot
 * shows the gravity profiles. A line that is typed, imported or taken from a profile goes through
 * redrawLine, which draws it, records it as sampled_line and emits coordsSelected. The set*
 * methods store the sections, horizons and Vz values that come back. sections holds density, Vp,
 * Vs and the regularizer for types 1 to 4, slice_type picks the one drawn, and
 * on_saveSlice_clicked writes everything held to BLN files and Surfer grids that share one name
 * prefix.
 */
#include "views/horizontalslicedialog.h"

#include "ui_horizontalslicedialog.h"

#include "app/interaction.h"
#include "common/bilingual_text.h"
#include "engine/field_stats.h"
#include "formats/bln.h"
#include "formats/surfer_grid.h"
#include "common/text_numbers.h"
#include "views/field_maps.h"
#include "views/view3d_rules.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace {

// A coordinate in a line field: the shortest text that reads back to the
// same number, so that pressing Enter never moves the line.
QString fieldText(double v)
{
    return text_numbers::shortest(v);
}

// Gives the minimum and maximum over the finite values of both vectors. NaN and infinite values
// are skipped, and with no finite value at all the range is (0, 0). For example, {3, NaN, -1} and
// {5} give (-1, 5).
QCPRange spanOf(const std::vector<double>& a, const std::vector<double>& b = {})
{
    double lo = 0, hi = 0;
    bool any = false;
    for (const std::vector<double>* v : {&a, &b})
        for (double x : *v) {
            if (!std::isfinite(x))
                continue;
            // The first finite value seeds both ends through `any`, so when there is data lo and
            // hi never keep their starting 0.
            lo = any ? std::min(lo, x) : x;
            hi = any ? std::max(hi, x) : x;
            any = true;
        }
    return QCPRange(lo, hi);
}

const QColor darkYellow(Qt::darkYellow);

// The dialog no larger than the screen's free area (a 1366 x 768 screen
// included): the plots give up the height the controls do not need.
void fitToScreen(QWidget* dialog)
{
    // The primary screen stands in when the dialog has no screen yet; with neither, only the 1366
    // x 768 cap applies.
    const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    QSize room(1366, 768);
    if (screen)
        room = room.boundedTo(screen->availableGeometry().size());
    // A window frame and title around the dialog.
    room -= QSize(16, 48);
    // The size is expanded to the minimum size hint after it is bounded, so the controls' minimum
    // wins over the room. For example, a screen with 1920 x 1040 free gives a room of 1366 x 768,
    // then 1350 x 720 once the frame is taken off.
    dialog->resize(dialog->size().boundedTo(room).expandedTo(dialog->minimumSizeHint()));
}

// The extent drawn for cells centred from `first` to `last`: the two, or
// `half` on each side of a single cell's centre.
QCPRange cellSpan(double first, double last, double half)
{
    // For example, cellSpan(100, 100, 25) gives (75, 125). A half of 0, a negative half, NaN or
    // infinity falls back to 0.5 and gives (99.5, 100.5); the negated comparison also catches NaN.
    if (first != last)
        return QCPRange(first, last);
    if (!(half > 0) || !std::isfinite(half))
        half = 0.5;
    return QCPRange(first - half, first + half);
}

}  // namespace

HorizontalSliceDialog::HorizontalSliceDialog(QWidget* parent) : QDialog(parent), ui(new Ui::HorizontalSliceDialog)
{
    ui->setupUi(this);
    setStyleSheet(QStringLiteral("QDialog {background: 'white';}"));
    setWindowFlags(windowFlags() | Qt::Window);

    connect(this, &HorizontalSliceDialog::resizeEvent, this, &HorizontalSliceDialog::resizeSlot);
    // Enter in any of the five fields redraws the line from the text the fields hold.
    for (QLineEdit* field : {ui->xmin, ui->xmax, ui->ymin, ui->ymax, ui->dx})
        connect(field, &QLineEdit::returnPressed, this, &HorizontalSliceDialog::replotProfile);
    connect(ui->map, &QCustomPlot::plottableClick, this, &HorizontalSliceDialog::plottableClick);

    // The section's colour bar sits right of the section, hidden until a
    // section is drawn; so are the section's axes.
    color_scale = new QCPColorScale(ui->densitySlice);
    // The colour scale goes into column 1 of layout row 0, beside the axis rect in column 0.
    ui->densitySlice->plotLayout()->addElement(0, 1, color_scale);
    color_scale->setVisible(false);
    ui->densitySlice->axisRect()->setVisible(false);

    ui->map->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables);
    // The location map's coordinates in whole metres, as they are typed in
    // the line's fields (not as 7.035·10⁶).
    for (QCPAxis* axis : {ui->map->xAxis, ui->map->yAxis}) {
        axis->setNumberFormat(QStringLiteral("f"));
        axis->setNumberPrecision(0);
        axis->ticker()->setTickCount(4);
    }
    // The button is shown only after a profile curve is clicked on the map (see plottableClick).
    ui->setCoordsFromProfile->hide();
    fitToScreen(this);
}

HorizontalSliceDialog::~HorizontalSliceDialog()
{
    delete ui;
}

QCustomPlot* HorizontalSliceDialog::mapPlot() const { return ui->map; }
QCustomPlot* HorizontalSliceDialog::sectionPlot() const { return ui->densitySlice; }
QCustomPlot* HorizontalSliceDialog::profilePlot() const { return ui->gGraphs; }

// ---------------------------------------------------------------------------
// Setters

void HorizontalSliceDialog::setLanguage(Language language)
{
    lang = language;
    setWindowTitle(BilingualText(Russian("Экспорт срезов"), English("Slices export")).in(lang));
    ui->titleLabel->setText(BilingualText(Russian("Параметры линии среза"), English("Line parameters")).in(lang));
    ui->xLabel->setText(BilingualText(Russian("X, м"), English("X, m")).in(lang));
    ui->yLabel->setText(BilingualText(Russian("Y, м"), English("Y, m")).in(lang));
    ui->minLabel->setText(BilingualText(Russian("Начало"), English("Start")).in(lang));
    ui->maxLabel->setText(BilingualText(Russian("Конец"), English("End")).in(lang));
    ui->stepLabel->setText(BilingualText(Russian("Шаг по профилю, м"), English("Step, m")).in(lang));
    ui->importCoordinates->setText(BilingualText(Russian("Импорт BLN"), English("Import BLN")).in(lang));
    ui->setCoordinates->setText(BilingualText(Russian("Обновить координаты"), English("Set coordinates")).in(lang));
    ui->saveSlice->setText(BilingualText(Russian("Экспорт"), English("Export")).in(lang));
    ui->depthsLabel->setText(BilingualText(Russian("Глубины"), English("Depths")).in(lang));
    ui->depthType->setItemText(0, BilingualText(Russian("Отрицательные"), English("Negative")).in(lang));
    ui->depthType->setItemText(1, BilingualText(Russian("Положительные"), English("Positive")).in(lang));
}

void HorizontalSliceDialog::setGradient(QCPColorGradient g, double min, double max)
{
    // The gradient is shared by all four section types, but min and max set only the density
    // range; Vp, Vs and R get their ranges with their slices.
    gradient = g;
    sections[0].min = min;
    sections[0].max = max;
}

void HorizontalSliceDialog::setModelBounds(double x_first, double x_last, double y_first, double y_last)
{
    // The order x_first, x_last, y_first, y_last is the order in which plotCube reads the bounds.
    outline_bounds = {{x_first, x_last, y_first, y_last}};
    plotCube();
}

void HorizontalSliceDialog::setLineCoordinates(double x_start, double x_end, double y_start, double y_end,
                                               double step)
{
    ui->xmin->setText(fieldText(x_start));
    ui->xmax->setText(fieldText(x_end));
    ui->ymin->setText(fieldText(y_start));
    ui->ymax->setText(fieldText(y_end));
    ui->dx->setText(fieldText(step));
    // The fields get their text first, so the fields and the announced line hold the same numbers.
    redrawLine(x_start, x_end, y_start, y_end, step);
}

void HorizontalSliceDialog::setDepthType(int type)
{
    // Any type other than 1 selects item 0, the negative depths. When the index changes, the combo
    // box's signal reaches on_depthType_currentIndexChanged, which emits dirChanged.
    ui->depthType->setCurrentIndex(type == 1 ? 1 : 0);
}

void HorizontalSliceDialog::keepSection(int type, std::vector<std::vector<double>>& s, std::vector<double>& x,
                                        std::vector<double>& z)
{
    // Type 1 is density, 2 is Vp, 3 is Vs and 4 is the regularizer; each is stored at
    // sections[type - 1].
    CubeSection& c = sections[std::size_t(type - 1)];
    // An empty grid or axis leaves the stored section as it was, but the redraw below still runs
    // when this type is the one shown.
    if (!x.empty() && !z.empty() && !s.empty()) {
        c.values = s;
        c.x = x;
        c.z = z;
        // plotDenSlice reads these params as the sample count, the level count, the first and last
        // distance and the first and last depth, at indexes 0 to 5.
        c.params = section::slice_params(x, z);
    }
    // Only the type on show is redrawn; the others wait until showType picks them.
    if (slice_type == type)
        plotDenSlice();
}

void HorizontalSliceDialog::setDensitySlice(std::vector<std::vector<double>>& dens, std::vector<double>& x_coords,
                                            std::vector<double>& z_coords)
{
    keepSection(1, dens, x_coords, z_coords);
}

void HorizontalSliceDialog::setVpSlice(std::vector<std::vector<double>>& Vp, std::vector<double>& x_coords,
                                       std::vector<double>& z_coords, double min_Vp, double max_Vp)
{
    // The range is set before keepSection, so the redraw inside it already uses the new colours.
    sections[1].min = min_Vp;
    sections[1].max = max_Vp;
    keepSection(2, Vp, x_coords, z_coords);
}

void HorizontalSliceDialog::setVsSlice(std::vector<std::vector<double>>& Vs, std::vector<double>& x_coords,
                                       std::vector<double>& z_coords, double min_Vs, double max_Vs)
{
    sections[2].min = min_Vs;
    sections[2].max = max_Vs;
    keepSection(3, Vs, x_coords, z_coords);
}

void HorizontalSliceDialog::setRegSlice(std::vector<std::vector<double>>& R, std::vector<double>& x_coords,
                                        std::vector<double>& z_coords, double min_R, double max_R)
{
    sections[3].min = min_R;
    sections[3].max = max_R;
    keepSection(4, R, x_coords, z_coords);
}

void HorizontalSliceDialog::setHorizonsDepths(std::vector<std::vector<double>>& depths,
                                              std::vector<double>& x_coords)
{
    // Each row of depths is one horizon, sampled at x_coords.
    hor_depths = depths;
    hor_x = x_coords;
    plotHorizons();
}

void HorizontalSliceDialog::setVzCalcSlice(std::vector<double>& Vz, std::vector<double>& x_coords)
{
    // The Vz setters only store their values; plotVz draws them.
    Vz_calc = Vz;
    Vz_calc_x = x_coords;
}

void HorizontalSliceDialog::setVzObsSlice(std::vector<double>& Vz, std::vector<double>& x_coords)
{
    Vz_obs = Vz;
    Vz_x = x_coords;
}

void HorizontalSliceDialog::setVzResidSlice(std::vector<double>& Vz, std::vector<double>& x_coords)
{
    Vz_resid = Vz;
    // The observed and residual values share Vz_x, so the coordinates from the later of the two
    // calls hold for both.
    Vz_x = x_coords;
    // section::rms over the residuals, shown with 6 significant digits.
    const QString number = QString::number(section::rms(Vz_resid), 'g', 6);
    const QString rmse = BilingualText(Russian("СКО = ± "), English("RMSE = ± ")).in(lang);
    const QString unit = BilingualText(Russian("  мГал"), English(" mGal")).in(lang);
    // Over the profile's points, without removing the means: not the map's misfit.
    ui->mse_label->setText(rmse + number + unit + QStringLiteral(" (") + misfit_kind_text(MisfitKind::Raw, lang) +
                           QStringLiteral(")"));
}

void HorizontalSliceDialog::setProfiles(std::vector<std::vector<double>>& coords)
{
    profiles = coords;
    plotProfiles();
}

void HorizontalSliceDialog::setFaults(std::vector<std::vector<std::vector<QVector3D>>>& sticks,
                                      std::vector<QString>& names)
{
    faults = sticks;
    fault_names = names;
    // The sticks are sorted before anything is drawn or crossed. The map traces come first, then
    // the crossings with the sampled line, then their curves on the section, because
    // plotFaultsOnSlice draws the stored crossings.
    section::sort_sticks_by_depth(faults);
    plotFaultsOnMap();
    calcIntersectedFaults();
    plotFaultsOnSlice();
}

// ---------------------------------------------------------------------------
// The line and the map

void HorizontalSliceDialog::lineFromFields(double& xs, double& xe, double& ys, double& ye) const
{
    xs = ui->xmin->text().toDouble();
    xe = ui->xmax->text().toDouble();
    ys = ui->ymin->text().toDouble();
    ye = ui->ymax->text().toDouble();
}

void HorizontalSliceDialog::replotProfile()
{
    double xs, xe, ys, ye;
    lineFromFields(xs, xe, ys, ye);
    // The step comes from the dx field and follows the same rule.
    redrawLine(xs, xe, ys, ye, ui->dx->text().toDouble());
}

void HorizontalSliceDialog::drawMap(const std::optional<Line>& line)
{
    // The map is cleared and rebuilt from the outline, the profiles and the fault traces, and the
    // line is added last.
    ui->map->clearPlottables();
    plotCube();
    plotProfiles();
    plotFaultsOnMap();
    if (line) {
        auto* curve = new QCPCurve(ui->map->xAxis, ui->map->yAxis);
        // The parameter keys 0 and 1 keep the two ends in order from start to end.
        curve->setData(QVector<double>{0, 1}, QVector<double>{line->xs, line->xe},
                       QVector<double>{line->ys, line->ye});
        curve->setPen(QPen(Qt::red));
    }
    ui->map->replot();
}

// The line becomes the sampled one as it is announced, so that the sections
// the extraction sends back meanwhile get their crossings from it; a refusal
// during the announcement (refuseLine) puts the previous one back.
void HorizontalSliceDialog::redrawLine(double x_start, double x_end, double y_start, double y_end, double step)
{
    const Line line{x_start, x_end, y_start, y_end, step};
    drawMap(line);
    // previous_line keeps only one earlier line, so a refusal can restore a single step back.
    previous_line = sampled_line;
    sampled_line = line;
    // The emission comes after sampled_line is updated, so slots run during it see the new line,
    // and a refuseLine called from them restores the previous one.
    emit coordsSelected(x_start, x_end, y_start, y_end, step);
}

bool HorizontalSliceDialog::sampledLine(double& x_start, double& x_end, double& y_start, double& y_end,
                                        double& step) const
{
    // Returns false until a line has been drawn through redrawLine.
    if (!sampled_line)
        return false;
    x_start = sampled_line->xs;
    x_end = sampled_line->xe;
    y_start = sampled_line->ys;
    y_end = sampled_line->ye;
    step = sampled_line->step;
    return true;
}

void HorizontalSliceDialog::refuseLine()
{
    // With no earlier line the fields keep their text and the map is drawn without a line.
    sampled_line = previous_line;
    if (sampled_line) {
        ui->xmin->setText(fieldText(sampled_line->xs));
        ui->xmax->setText(fieldText(sampled_line->xe));
        ui->ymin->setText(fieldText(sampled_line->ys));
        ui->ymax->setText(fieldText(sampled_line->ye));
        ui->dx->setText(fieldText(sampled_line->step));
    }
    drawMap(sampled_line);
}

void HorizontalSliceDialog::plotCube()
{
    QCustomPlot* map = ui->map;
    const double x0 = outline_bounds[0], x1 = outline_bounds[1];
    const double y0 = outline_bounds[2], y1 = outline_bounds[3];
    auto* outline = new QCPCurve(map->xAxis, map->yAxis);
    outline->setData(QVector<double>{0, 1, 2, 3, 4}, QVector<double>{x0, x1, x1, x0, x0},
                     QVector<double>{y0, y0, y1, y1, y0});
    outline->setPen(QPen(Qt::black));

    // A square view around the outline with a 5 % margin.
    double h = 0.5 * 1.05 * std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
    if (!(h > 0))
        h = 1;
    const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1);
    map->xAxis->setRange(cx - h, cx + h);
    map->yAxis->setRange(cy - h, cy + h);
    map->xAxis->setLabel(BilingualText(Russian("X, м"), English("X, m")).in(lang));
    map->yAxis->setLabel(BilingualText(Russian("Y, м"), English("Y, m")).in(lang));
    map->replot();
}

void HorizontalSliceDialog::plotProfiles()
{
    QCustomPlot* map = ui->map;
    // A profile is named after its place in the scheme, so that the number
    // in its name always selects it.
    for (std::size_t k = 0; k < profiles.size(); ++k)
        if (QCPCurve* curve = addPolylineCurve(map, profiles[k]))
            curve->setName(BilingualText(Russian("Профиль "), English("Profile ")).in(lang) + QString::number(k + 1));
    map->replot();
}

void HorizontalSliceDialog::plotFaultsOnMap()
{
    QCustomPlot* map = ui->map;
    for (std::size_t f = 0; f < faults.size(); ++f) {
        QVector<double> t, x, y;
        // Each stick gives only its first point, so a fault's trace joins the first points of its
        // sticks in their sorted order.
        for (const std::vector<QVector3D>& stick : faults[f]) {
            if (stick.empty())
                continue;  // a stick without points has no place on the trace
            t.append(t.size());
            x.append(stick.front().x());
            y.append(stick.front().y());
        }
        if (t.isEmpty())
            continue;
        auto* curve = new QCPCurve(map->xAxis, map->yAxis);
        curve->setData(t, x, y);
        curve->setPen(QPen(Qt::darkMagenta));
        // When fault_names is shorter than faults, the later traces stay unnamed.
        if (f < fault_names.size())
            curve->setName(fault_names[f]);
    }
}

void HorizontalSliceDialog::plottableClick(QCPAbstractPlottable* plottable, int, QMouseEvent*)
{
    if (!plottable)
        return;
    const QString name = plottable->name();
    ui->infoLabel->setText(QStringLiteral("<html> <font color='red'>") + name + QStringLiteral("</html>"));
    // The button is shown for a profile curve, matched by the word in either language, and hidden
    // for any other plottable that is clicked.
    ui->setCoordsFromProfile->setVisible(name.contains(QStringLiteral("Профиль")) ||
                                         name.contains(QStringLiteral("Profile")));
}

void HorizontalSliceDialog::on_setCoordsFromProfile_clicked()
{
    const QList<QCPAbstractPlottable*> selected = ui->map->selectedPlottables();
    if (selected.isEmpty())
        return;
    const QString name = selected.front()->name();
    if (!name.contains(QStringLiteral("Профиль")) && !name.contains(QStringLiteral("Profile")))
        return;
    // Both "Profile" and "Профиль" are 7 characters long, so for example "Profile 12" gives " 12",
    // which trims to 12. Text that does not parse gives 0, which the check below refuses.
    const int k = name.mid(7).trimmed().toInt();
    // Anything but a profile of the scheme leaves the line as it is.
    if (k < 1 || std::size_t(k) > profiles.size() || profiles[std::size_t(k - 1)].size() < 4)
        return;
    const std::vector<double>& p = profiles[std::size_t(k - 1)];
    ui->xmin->setText(fieldText(p[0]));
    ui->ymin->setText(fieldText(p[1]));
    ui->xmax->setText(fieldText(p[2]));
    ui->ymax->setText(fieldText(p[3]));
    replotProfile();
}

void HorizontalSliceDialog::on_setCoordinates_clicked()
{
    replotProfile();
}

void HorizontalSliceDialog::on_importCoordinates_clicked()
{
    const QString path = interaction()->openFileName(this, QStringLiteral("Open file"), QString(),
                                                     QStringLiteral("*.bln"));
    // An empty path ends the import with nothing changed.
    if (path.isEmpty())
        return;
    const QString error = BilingualText(Russian("Ошибка в BLN файле "), English("BLN error")).in(lang);
    std::vector<bln_polyline> lines;
    const CodecStatus status = read_bln_polylines(path, lines, 1);
    if (!status) {
        interaction()->error(error + QLatin1Char('\n') + status.message(lang));
        return;
    }
    // The line runs between the first two points of the first polyline.
    if (lines.empty() || lines.front().size() < 4) {
        interaction()->error(error);
        return;
    }
    const bln_polyline& p = lines.front();
    ui->xmin->setText(fieldText(p[0]));
    ui->ymin->setText(fieldText(p[1]));
    ui->xmax->setText(fieldText(p[2]));
    ui->ymax->setText(fieldText(p[3]));
    replotProfile();
}

void HorizontalSliceDialog::on_depthType_currentIndexChanged(int index)
{
    emit dirChanged(index);
}

void HorizontalSliceDialog::resizeSlot(QResizeEvent*)
{
}

// ---------------------------------------------------------------------------
// The section

QString HorizontalSliceDialog::sectionLabel(int type) const
{
    // Any type other than 2, 3 or 4 gets the density label, which matches the clamp in
    // plotDenSlice.
    switch (type) {
    case 2:
        return BilingualText(Russian("Vp, м/с"), English("Vp, m/s")).in(lang);
    case 3:
        return BilingualText(Russian("Vs, м/с"), English("Vs, m/s")).in(lang);
    case 4:
        return QStringLiteral("R");
    default:
        return BilingualText(Russian("σ, г/см3"), English("σ, g/cm3")).in(lang);
    }
}

void HorizontalSliceDialog::plotDenSlice()
{
    QCustomPlot* plot = ui->densitySlice;
    plot->clearPlottables();

    // slice_type is clamped into 1 to 4, so for example 0 draws the density section and 7 draws
    // the regularizer.
    const CubeSection& c = sections[std::size_t(std::clamp(slice_type, 1, 4) - 1)];
    // Fewer than six params, or no samples or levels, leaves the plot without a colour map.
    // clearPlottables does not remove graphs, so the horizons stay.
    const int samples = c.params.size() >= 6 ? int(c.params[0]) : 0;
    // The level count is capped at the number of value rows, so a short grid is never read past
    // its end.
    const int levels = c.params.size() >= 6 ? std::min(int(c.params[1]), int(c.values.size())) : 0;
    if (samples <= 0 || levels <= 0) {
        plot->replot();
        return;
    }

    QCPAxisRect* rect = plot->axisRect();
    rect->setVisible(true);
    // The full axes box is set up only once; the dynamic property marks the rect so that later
    // redraws do not set it up again.
    if (!rect->property("tolmera_full_box").toBool()) {
        rect->setupFullAxesBox(true);
        rect->setProperty("tolmera_full_box", true);
    }
    // A section of one sample (a line one to two steps long) or of one level
    // is drawn as a band of one step or of 1 m around it.
    const QCPRange distances = cellSpan(c.params[2], c.params[3], sampled_line ? 0.5 * sampled_line->step : 0.5);
    const QCPRange depths = cellSpan(c.params[4], c.params[5], 0.5);
    plot->xAxis->setRange(distances);
    plot->yAxis->setRange(depths);

    auto* map = new QCPColorMap(plot->xAxis, plot->yAxis);
    // Cell (i, k) is sample i along the line and level k down the depth. A row shorter than
    // `samples` fills only its first cells.
    map->data()->setSize(samples, levels);
    map->data()->setRange(distances, depths);
    for (int k = 0; k < levels; ++k) {
        const std::vector<double>& row = c.values[std::size_t(k)];
        const int n = std::min(samples, int(row.size()));
        for (int i = 0; i < n; ++i)
            map->data()->setCell(i, k, row[std::size_t(i)]);
    }

    // Attaching copies the scale's gradient and range into the map, so both
    // are set afterwards.
    map->setColorScale(color_scale);
    color_scale->setVisible(true);
    color_scale->setType(QCPAxis::atRight);
    color_scale->axis()->setLabel(sectionLabel(slice_type));
    color_scale->setGradient(gradient);
    map->setGradient(gradient);
    // A constant cube has a range of no width, which colours nothing: it is
    // widened as the 3D view's colour bar widens it.
    const auto range = view3d::usable_range(c.min, c.max);
    color_scale->setDataRange(QCPRange(range.first, range.second));
    map->setDataRange(QCPRange(range.first, range.second));

    plot->xAxis->setLabel(BilingualText(Russian("X, м"), English("X, m")).in(lang));
    plot->yAxis->setLabel(BilingualText(Russian("Z, м"), English("Z, m")).in(lang));
    // The depth axis is reversed so that larger Z is drawn lower.
    plot->yAxis->setRangeReversed(true);
    map->rescaleAxes();

    // The distance axes of the section and of the profiles start and end at
    // the same horizontal positions.
    if (!margin_group) {
        margin_group = new QCPMarginGroup(plot);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, margin_group);
        ui->gGraphs->axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, margin_group);
    }

    // The crossings are recomputed on each redraw because clearPlottables has removed the earlier
    // crossing curves.
    calcIntersectedFaults();
    plotFaultsOnSlice();
    plot->replot();
}

void HorizontalSliceDialog::plotHorizons()
{
    QCustomPlot* plot = ui->densitySlice;
    // clearGraphs removes only graphs, so the colour map and the crossing curves stay.
    plot->clearGraphs();
    QVector<double> keys(hor_x.begin(), hor_x.end());
    for (const std::vector<double>& row : hor_depths) {
        const int n = std::min(keys.size(), int(row.size()));
        QCPGraph* g = plot->addGraph(plot->xAxis, plot->yAxis);
        g->setLineStyle(QCPGraph::lsLine);
        g->setPen(QPen(QBrush(Qt::magenta), 3, Qt::SolidLine));
        // Each horizon is drawn over the shorter of hor_x and its row. The true flag tells
        // QCustomPlot the keys are already sorted, so hor_x has to be ascending.
        g->setData(keys.mid(0, n), QVector<double>(row.begin(), row.begin() + n), true);
    }
    plot->replot();
}

// The crossings with the line the sections describe, not with what the fields
// hold meanwhile.
void HorizontalSliceDialog::calcIntersectedFaults()
{
    fault_crossings.clear();
    if (sampled_line)
        fault_crossings =
            section::fault_crossings(sampled_line->xs, sampled_line->ys, sampled_line->xe, sampled_line->ye, faults);
}

void HorizontalSliceDialog::plotFaultsOnSlice()
{
    QCustomPlot* plot = ui->densitySlice;
    // The crossings of an earlier call go first.
    QList<QCPAbstractPlottable*> old;
    // Crossing curves carry a dynamic property. They are collected first and removed afterwards,
    // so removing them does not shift the indexes being walked.
    for (int i = 0; i < plot->plottableCount(); ++i)
        if (plot->plottable(i)->property("tolmera_crossing").toBool())
            old.append(plot->plottable(i));
    for (QCPAbstractPlottable* p : old)
        plot->removePlottable(p);

    for (const section::Crossing& crossing : fault_crossings) {
        QVector<double> t, d, z;
        for (const section::CrossingPoint& p : crossing) {
            // t is each point's place in the crossing, so the curve follows the points in the
            // order given, not sorted by distance.
            t.append(t.size());
            d.append(p.distance);
            z.append(p.depth);
        }
        auto* curve = new QCPCurve(plot->xAxis, plot->yAxis);
        curve->setData(t, d, z);
        curve->setPen(QPen(Qt::darkMagenta));
        curve->setProperty("tolmera_crossing", true);
    }
}

void HorizontalSliceDialog::showType(int type)
{
    // The chosen type is kept for later keepSection calls, which redraw only that type.
    slice_type = type;
    plotDenSlice();
    plotHorizons();
}

void HorizontalSliceDialog::showDens() { showType(1); }
void HorizontalSliceDialog::showVp() { showType(2); }
void HorizontalSliceDialog::showVs() { showType(3); }
void HorizontalSliceDialog::showR() { showType(4); }

void HorizontalSliceDialog::on_densitySlice_customContextMenuRequested(QPoint pos)
{
    auto* menu = new QMenu(this);
    // The menu is freed once it closes, so a new one can be built on each request.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const struct
    {
        int type;
        QString text;
        void (HorizontalSliceDialog::*slot)();
    } items[] = {{1, BilingualText(Russian("Плотность"), English("Density")).in(lang), &HorizontalSliceDialog::showDens},
                 {2, QStringLiteral("Vp"), &HorizontalSliceDialog::showVp},
                 {3, QStringLiteral("Vs"), &HorizontalSliceDialog::showVs},
                 {4, BilingualText(Russian("Регуляризатор"), English("Regularizer")).in(lang), &HorizontalSliceDialog::showR}};
    for (const auto& item : items) {
        // Only types with a stored section are offered, and the one on show gets a check mark.
        if (sections[std::size_t(item.type - 1)].values.empty())
            continue;
        QAction* action = menu->addAction(item.text, this, item.slot);
        if (item.type == slice_type) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    menu->popup(ui->densitySlice->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------
// The profiles

void HorizontalSliceDialog::plotVz()
{
    QCustomPlot* plot = ui->gGraphs;
    plot->clearGraphs();
    // With neither calculated nor observed values the plot is emptied; a residual on its own is
    // not drawn.
    if (Vz_calc.empty() && Vz_obs.empty()) {
        plot->replot();
        return;
    }

    std::vector<double> keys_drawn, values_drawn;
    if (!Vz_calc.empty()) {
        QCPGraph* g = plot->addGraph(plot->xAxis, plot->yAxis);
        // Each curve is drawn over the shorter of its values and coordinates, and the true flag
        // treats the coordinates as already sorted.
        const int n = int(std::min(Vz_calc.size(), Vz_calc_x.size()));
        g->setData(QVector<double>(Vz_calc_x.begin(), Vz_calc_x.begin() + n),
                   QVector<double>(Vz_calc.begin(), Vz_calc.begin() + n), true);
        g->setLineStyle(QCPGraph::lsLine);
        g->setPen(QPen(QBrush(Qt::red), 1, Qt::SolidLine));
        g->setName(BilingualText(Russian("Рассчитанное поле"), English("Calculated field")).in(lang));
        // The keys and values of both curves are gathered so that the x axis and the left axis
        // cover both. The residual is drawn against the right axis with its own range.
        keys_drawn.insert(keys_drawn.end(), Vz_calc_x.begin(), Vz_calc_x.begin() + n);
        values_drawn.insert(values_drawn.end(), Vz_calc.begin(), Vz_calc.begin() + n);
    }
    if (!Vz_obs.empty()) {
        QCPGraph* g = plot->addGraph(plot->xAxis, plot->yAxis);
        const int n = int(std::min(Vz_obs.size(), Vz_x.size()));
        g->setData(QVector<double>(Vz_x.begin(), Vz_x.begin() + n), QVector<double>(Vz_obs.begin(), Vz_obs.begin() + n),
                   true);
        g->setLineStyle(QCPGraph::lsNone);
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Qt::blue, 2));
        g->setPen(QPen(Qt::blue));
        g->setName(BilingualText(Russian("Наблюденное поле"), English("Observed field")).in(lang));
        keys_drawn.insert(keys_drawn.end(), Vz_x.begin(), Vz_x.begin() + n);
        values_drawn.insert(values_drawn.end(), Vz_obs.begin(), Vz_obs.begin() + n);
    }
    plot->xAxis->setRange(spanOf(keys_drawn));
    plot->yAxis->setRange(spanOf(values_drawn));

    if (!Vz_resid.empty()) {
        QCPGraph* g = plot->addGraph(plot->xAxis, plot->yAxis2);
        const int n = int(std::min(Vz_resid.size(), Vz_x.size()));
        g->setData(QVector<double>(Vz_x.begin(), Vz_x.begin() + n),
                   QVector<double>(Vz_resid.begin(), Vz_resid.begin() + n), true);
        g->setLineStyle(QCPGraph::lsLine);
        g->setPen(QPen(QBrush(darkYellow), 1, Qt::SolidLine));
        g->setName(BilingualText(Russian("Остаточное поле"), English("Residual field")).in(lang));
        QCPAxis* axis = plot->yAxis2;
        axis->setVisible(true);
        axis->setBasePen(QPen(darkYellow));
        axis->setLabelColor(darkYellow);
        axis->setTickLabelColor(darkYellow);
        axis->setTickPen(QPen(darkYellow));
        axis->setSubTickPen(QPen(darkYellow));
        axis->setRange(spanOf(Vz_resid));
        axis->setLabel(BilingualText(Russian("δg, мГал"), English("δg, mGal")).in(lang));
    } else {
        plot->yAxis2->setVisible(false);
    }

    plot->xAxis->setLabel(BilingualText(Russian("X, м"), English("X, m")).in(lang));
    plot->yAxis->setLabel(BilingualText(Russian("dg, мГал"), English("dg, mGal")).in(lang));
    plot->legend->setVisible(true);
    plot->legend->setBorderPen(Qt::NoPen);
    plot->legend->setBrush(Qt::NoBrush);
    plot->replot();
}

// ---------------------------------------------------------------------------
// Export

bool HorizontalSliceDialog::writeSectionBln(QString path, std::vector<double>& x, std::vector<double>& values,
                                            int sign)
{
    // Nothing is written for an empty path, for empty data, or when the coordinates and values
    // differ in count.
    if (path.isEmpty() || x.empty() || x.size() != values.size())
        return false;
    // A gap in the profile (a blank node of a horizon or of the observed
    // field) ends a polyline; the next starts after it.
    const std::vector<std::vector<double>> lines = section::profile_polylines(x, values, sign);
    if (lines.empty())
        return false;
    return write_bln_polylines(path, lines).ok();
}

bool HorizontalSliceDialog::writeFaultCrossingsBln(QString path, std::vector<section::Crossing>& crossings, int sign)
{
    if (path.isEmpty())
        return false;
    std::vector<bln_polyline> lines;
    for (const section::Crossing& c : crossings) {
        // Empty crossings are skipped; when every crossing is empty the file is not written and
        // the call reports failure.
        if (c.empty())
            continue;
        bln_polyline line;
        line.reserve(2 * c.size());
        for (const section::CrossingPoint& p : c) {
            line.push_back(text_numbers::decimal_value(p.distance));
            line.push_back(text_numbers::decimal_value(float(sign * p.depth)));
        }
        lines.push_back(std::move(line));
    }
    if (lines.empty())
        return false;
    return write_bln_polylines(path, lines).ok();
}

void HorizontalSliceDialog::on_saveSlice_clicked()
{
    // Export is refused only when there is no Vz curve, no density section and no horizon.
    if (Vz_calc.empty() && Vz_obs.empty() && sections[0].values.empty() && hor_depths.empty()) {
        interaction()->error(BilingualText(Russian("Срез пуст"), English("Slice is empty")).in(lang));
        return;
    }
    // The name chosen is the start of every file's name (the folder and a
    // prefix), not a folder.
    const QString base = interaction()->saveFileName(
        this, BilingualText(Russian("Начало имён файлов среза"), English("Name prefix of the section files")).in(lang),
        QString(), QString());
    if (base.isEmpty())
        return;

    const bool positive = ui->depthType->currentIndex() == 1;
    // Item 1 (positive) writes depths as they are; item 0 multiplies horizon and fault depths by
    // -1. The grids get the same choice through `positive`.
    const int depth_sign = positive ? 1 : -1;
    // Every file that was not written, with the reason when one is known; all
    // of them are named in one message at the end.
    QStringList failed;
    // Each file name is the prefix followed by an ending, so a prefix P gives "P Vz calc.bln".
    auto bln = [&](const QString& ending, std::vector<double>& x, std::vector<double>& v, int sign) {
        const QString name = base + ending;
        if (!writeSectionBln(name, x, v, sign))
            failed << name;
    };

    if (!Vz_calc.empty())
        bln(QStringLiteral(" Vz calc.bln"), Vz_calc_x, Vz_calc, 1);
    if (!Vz_obs.empty())
        bln(QStringLiteral(" Vz obs.bln"), Vz_x, Vz_obs, 1);
    // dVz is written only together with observed values, because it shares their coordinates Vz_x.
    if (!Vz_obs.empty() && !Vz_resid.empty())
        bln(QStringLiteral(" dVz.bln"), Vz_x, Vz_resid, 1);
    for (std::size_t k = 0; k < hor_depths.size(); ++k)
        bln(QStringLiteral(" h") + QString::number(k + 1) + QStringLiteral(".bln"), hor_x, hor_depths[k], depth_sign);

    const QString grid_endings[] = {QStringLiteral(" density.grd"), QStringLiteral(" Vp.grd"),
                                    QStringLiteral(" Vs.grd"), QStringLiteral(" Reg.grd")};
    for (std::size_t t = 0; t < sections.size(); ++t) {
        if (sections[t].values.empty())
            continue;
        section::ExportGrid g = section::export_grid(sections[t].values, sections[t].params, positive);
        const QString name = base + grid_endings[t];
        // An export grid that comes back empty is listed as failed, without a reason.
        if (g.grid.empty()) {
            failed << name;
            continue;
        }
        // A Surfer 7 grid; the writer's reason goes into the one message.
        const CodecStatus written = write_surfer7_grid(name, g.grid, g.params, kNoBlankNodes);
        if (!written)
            failed << name + QStringLiteral(": ") + written.message(lang);
    }

    // Fault depths take the sign the horizons and the grids take.
    if (!fault_crossings.empty() &&
        !writeFaultCrossingsBln(base + QStringLiteral(" faults.bln"), fault_crossings, depth_sign))
        failed << base + QStringLiteral(" faults.bln");

    // One message ends the export: a notice when every file was written, otherwise an error that
    // names each failed file.
    if (failed.isEmpty()) {
        interaction()->notify(QMessageBox::NoIcon, QString(),
                              BilingualText(Russian("Срезы сохранены"), English("Slices saved")).in(lang));
    } else {
        interaction()->error((BilingualText(Russian("Не удалось сохранить файлы:\n"), English("These files were not saved:\n")).in(lang)) +
                             failed.join(QLatin1Char('\n')));
    }
}
