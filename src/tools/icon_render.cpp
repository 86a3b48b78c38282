// Build-time: renders the application icon (SVG) to the hicolor PNG sizes.
//   icon_render ICON.svg OUT_DIR NAME SIZE...   -> OUT_DIR/<size>x<size>/apps/NAME.png
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: icon_render ICON.svg OUT_DIR NAME SIZE...\n");
        return 2;
    }
    for (int i = 4; i < argc; ++i) {
        int size = std::atoi(argv[i]);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
        if (!pixbuf) {
            std::fprintf(stderr, "icon_render: %s\n", error ? error->message : "cannot load the icon");
            return 1;
        }
        std::string folder = std::string(argv[2]) + "/" + argv[i] + "x" + argv[i] + "/apps";
        g_mkdir_with_parents(folder.c_str(), 0755);
        std::string file = folder + "/" + argv[3] + ".png";
        if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr)) {
            std::fprintf(stderr, "icon_render: %s\n", error->message);
            return 1;
        }
        g_object_unref(pixbuf);
    }
    return 0;
}
