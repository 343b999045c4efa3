/*
 * Builds the three preset server sets. Each starts from the struct's defaults and sets only the
 * hosts, plus the version label in the daily and online presets.
 */
#include "transfer/Tessel/TesselConfig.h"

TesselConfig TesselConfig::dailyConfig() {
  TesselConfig c;
  c.apiServerHost = "10.10.21.60";
  c.uploadServerHost = "10.10.21.61";
  c.downloadServerHost = "10.10.21.61";
  c.version = "1.0";
  return c;
}

TesselConfig TesselConfig::preOnlineConfig() {
  TesselConfig c;
  c.apiServerHost = "203.0.113.30";
  c.uploadServerHost = "203.0.113.31";
  c.downloadServerHost = "203.0.113.31";
  return c;
}

TesselConfig TesselConfig::onlineConfig() {
  TesselConfig c;
  c.apiServerHost = "api.tessel.verdix.com";
  c.uploadServerHost = "up.tessel.verdix.com";
  c.downloadServerHost = "dl.tessel.verdix.com";
  c.version = "1.0";
  return c;
}
