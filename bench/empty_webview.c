/* An empty WebKitGTK window, for scale: the least a cold start of a GTK window holding
 * one web view costs on this machine. bench/desktop_figures.py builds it with the
 * system compiler and times it the way it times the program (window title "empty-webview").
 * The page is a few lines of inline HTML with a gradient, so the capture sees content. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!doctype html><html><head><meta charset='utf-8'><style>"
    "html,body{margin:0;height:100%}"
    "body{background:linear-gradient(135deg,#f6e7c8,#9cc9c0 50%,#36607a);font:24px sans-serif;color:#223}"
    "p{padding:40px}</style></head><body><p>你好 empty web view</p></body></html>";

static void on_destroy(GtkWidget* w, gpointer data) {
  (void)w;
  (void)data;
  gtk_main_quit();
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "empty-webview");
  gtk_window_set_default_size(GTK_WINDOW(win), 1200, 800);
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
