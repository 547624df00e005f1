// Own cube files "*.3Dgrd" read and written for the main window.
#include "app/mainwindow.h"
#include "formats/cube_file.h"
#include "formats/progress_bar_scope.h"

// Reads the cube file `s` into `dens` and the node vectors `x`, `y` and `z`. It returns true on
// success. Only a successful read copies the bounds into `*read_bounds`, and only when that
// pointer is given.
bool MainWindow::import3Dgrid(const QString& s, vector3D& dens, std::vector<double>& x, std::vector<double>& y,
                              std::vector<double>& z, std::array<double, 6>* read_bounds)
{
    cube_bounds bounds{};
    CodecStatus status;
    {
        // The progress scope lasts only for the read, so it closes before any error message is
        // shown.
        ProgressBarScope progress(&progress_bar);
        status = read_cube_file(s, dens, x, y, z, &bounds, progress.callback());
    }
    if (!status) {
        // A cancelled read returns false with no message; any other failure is reported in the
        // window's language.
        if (status.code() != CodecError::Cancelled)
            show_error(status.message(language));
        return false;
    }
    if (read_bounds)
        *read_bounds = bounds;
    return true;
}

bool MainWindow::export3Dgrid(const QString& s, const vector3D& dens, const std::vector<double>& x_nodes,
                              const std::vector<double>& y_nodes, const std::vector<double>& z_nodes)
{
    CodecStatus status;
    {
        ProgressBarScope progress(&progress_bar);
        // The write goes the same way as the import: the progress lasts for the call only, and a
        // cancel returns false silently.
        status = write_cube_file(s, dens, x_nodes, y_nodes, z_nodes, progress.callback());
    }
    if (!status) {
        if (status.code() != CodecError::Cancelled)
            show_error(status.message(language));
        return false;
    }
    return true;
}
