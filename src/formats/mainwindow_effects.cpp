// Standalone effects files "*.eff": export and import of the stored forward operator.
#include "app/interaction.h"
#include "app/mainwindow.h"
#include "common/bilingual_text.h"
#include "engine/effects_checks.h"
#include "engine/effects_digest.h"
#include "engine/forward.h"
#include "engine/operator_keys.h"
#include "formats/effects_file.h"

#include <utility>

void MainWindow::on_save_effects_triggered()
{
    // Only an operator that serves the current grid is worth a file. Right
    // after an open the project's operator still waits in its sidecar (a run
    // reads it when it needs it): it is taken here, checked as a save takes
    // it, and the status line tells of a sidecar that was not the model's.
    if (!effectsMatchModel()) {
        ForwardGeometry g;
        if (!pending_eff.isEmpty() && modelGeometry(g)) {
            if (refuseWhileRunning())
                return;
            adoptPendingEffects(g, SidecarChoice::Check);
            showSidecarNote();
        }
    }
    if (!effectsMatchModel()) {
        show_error(BilingualText(Russian("Эффекты не рассчитаны: сохранять нечего"),
                                 English("No effects are stored: there is nothing to save")));
        return;
    }
    const QString path = interaction()->saveFileName(this, QStringLiteral("Save file"), QString(),
                                                     QStringLiteral("*.eff"));
    if (path.isEmpty())
        return;
    // Imported imaginary parts are written back as they came; otherwise they
    // are 0 (the operator's spectrum has none), as the project's sidecar
    // holds them. The trailer names the model the operator was built for.
    const EffectsDigest digest = operator_digest(effects.key);
    const CodecStatus status = write_effects_file(path, effects, EffectsImaginary::Held, CodecProgress(), &digest);
    if (!status) {
        show_error(status.message(language));
        return;
    }
    show_message(BilingualText(Russian("Эффекты сохранены"), English("Effects saved")));
}

void MainWindow::on_import_effects_triggered()
{
    if (refuseWhileRunning())
        return;
    const QString path = interaction()->openFileName(this, QStringLiteral("Open file"), QString(),
                                                     QStringLiteral("*.eff"));
    if (path.isEmpty())
        return;
    // The operator is replaced only by a complete file of the levels and
    // padded sizes of the project's density grid. A file this program wrote
    // names the model it was built for in its trailer: it is taken when
    // that is this grid's model and its values hash to the trailer's
    // checksum, refused otherwise. A file without a trailer is taken when it
    // passes the check of check_effects, the one a project's sidecar passes.
    // The operator taken is keyed for the grid.
    ForwardGeometry g;
    const bool model = modelGeometry(g);
    EffectsOperator read;
    EffectsKeying keying;
    const CodecStatus status = read_effects_file(path, read, CodecProgress(), effects_fold_tolerance, &keying);
    if (!status) {
        show_error(status.message());
        return;
    }
    if (!model || !effects_data_has_shape(read, g)) {
        show_error(BilingualText(Russian("Файл эффектов не подходит к 3D гриду плотности проекта: "
                                         "число уровней или размеры расширенной сетки другие"),
                                 English("The effects file does not fit the project's 3D density grid: "
                                         "its level count or padded grid size differs")));
        return;
    }
    if (keying.trailer.present && !keying.checksum_holds) {
        show_error(BilingualText(Russian("Контрольная сумма файла эффектов не сходится: файл изменен, "
                                         "он не загружен"),
                                 English("The checksum of the effects file does not hold: the file was "
                                         "changed and is not imported")));
        return;
    }
    const EffectsCheck check = !keying.trailer.present ? check_effects(read, g, thread_count)
                               : keying.trailer.digest == operator_digest(g.key()) ? EffectsCheck::Own
                                                                                   : EffectsCheck::Differs;
    if (check == EffectsCheck::NotCheckable) {
        show_error(BilingualText(Russian("Уровни 3D грида плотности идут с промежутками: файл эффектов "
                                         "нельзя проверить, он не загружен"),
                                 English("The levels of the 3D density grid leave gaps: the effects file "
                                         "cannot be checked and is not imported")));
        return;
    }
    if (check == EffectsCheck::NoMemory) {
        show_error(BilingualText(Russian("Недостаточно памяти для проверки файла эффектов"),
                                 English("Not enough memory to check the effects file")));
        return;
    }
    if (check != EffectsCheck::Own) {
        show_error(BilingualText(Russian("Файл эффектов рассчитан для другой модели (другие шаги сетки, "
                                         "глубины уровней или высота расчета): он не загружен"),
                                 English("The effects file was calculated for another model (other grid steps, "
                                         "level depths or calculation height): it is not imported")));
        return;
    }
    effects = std::move(read);
    effects.key = g.key();
    effects_source.clear();
}
