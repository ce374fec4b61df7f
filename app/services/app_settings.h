#pragma once
// Deployment values of the application, read once from the environment in
// this one place; each has a documented default (README, "Settings").
#include <QList>
#include <QString>
#include <QUrl>

namespace quenvex::app {

struct AppSettings {
  // QUENVEX_API_ORIGIN: the API origin reached directly over HTTPS (device
  // secret, push registration) and the base of the legal pages.
  QUrl apiOrigin;
  // QUENVEX_MIRRORS: the two server-directory mirrors, comma-separated, tried
  // in order; each an https address ending in "cfg.enc".
  QList<QUrl> mirrors;
  // QUENVEX_DIRECTORY_KEY: the server directory's AES-256 key, 64 hex digits.
  QString directoryKeyHex;
  // QUENVEX_ASSETS_DIR: the folder holding server_groups.enc and
  // device_public_key.hex.
  QString assetsDir;
  // QUENVEX_EXTRA_CA_FILE: PEM roots trusted for direct HTTPS beside the
  // system's; empty: none.
  QString extraCaFile;
  // QUENVEX_DIRECT_PROBE_URL: the well-known public https page fetched
  // directly (outside the tunnel) to tell whether the open web answers; any
  // HTTP status counts. Default https://www.google.com/generate_204.
  QUrl directProbeUrl;
  // QUENVEX_SUPPORT_EMAIL: the customer-service address the about sheet
  // offers. Default support@quenvex.example.
  QString supportEmail;

  static AppSettings fromEnvironment();
  // The process's settings: read on first use, unless a test set them.
  static const AppSettings& current();
  static void set(AppSettings settings);

  QString assetPath(const QString& name) const;
};

}  // namespace quenvex::app
