#pragma once

namespace OV {

// Makes every main window build its navigation bar and content pages and connect them to
// itself (MainWindow::setPagesFactory). The entry point calls it once.
void registerMainWindowPages();

} // namespace OV
