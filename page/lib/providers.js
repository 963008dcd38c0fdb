// Pure helpers about the AI services: the catalog the core sends, and each service's
// configuration in the settings.
import { isBlank } from './text.js';

// "Ollama (locale)" → "Ollama": a trailing parenthesised remark is dropped.
export function shortName(name) {
  const text = String(name);
  if (!text.endsWith(')')) return text;
  const cut = text.indexOf(' (');
  return cut < 0 ? text : text.slice(0, cut);
}

export function findInfo(catalog, id) {
  for (const info of catalog) if (info.id === id) return info;
  return null;
}

export function configOf(settings, id) {
  const cfg = settings && settings.providers ? settings.providers[id] : undefined;
  return {
    enabled: !!(cfg && cfg.enabled),
    api_key: (cfg && cfg.api_key) || '',
    model: (cfg && cfg.model) || '',
    base_url: (cfg && cfg.base_url) || '',
    api_version: (cfg && cfg.api_version) || '',
  };
}

export function providerNameIn(catalog, id) {
  const info = findInfo(catalog, id);
  if (info) return info.name;
  return id ? String(id) : 'n/d';
}

export function effectiveModelOf(info, cfg) {
  const model = String((cfg && cfg.model) || '').trim();
  if (model) return model;
  return info ? info.default_model || '' : '';
}

export function isConfiguredWith(info, cfg) {
  if (!info) return false;
  const c = cfg || {};
  if (info.needs_key && isBlank(c.api_key)) return false;
  if (!info.default_base_url && isBlank(c.base_url)) return false;
  if (!info.default_model && isBlank(c.model)) return false;
  return true;
}

export function offeredProviders(catalog, settings) {
  return catalog.filter((info) => configOf(settings, info.id).enabled);
}

export function providerOptionLabel(info, cfg) {
  let label = info.name;
  const model = effectiveModelOf(info, cfg);
  if (model) label += ' · ' + model;
  if (!isConfiguredWith(info, cfg)) label += ' (da configurare)';
  return label;
}

export function formatButtonLabel(info) {
  return info ? `Formatta con ${shortName(info.name)}` : 'Formatta in Markdown';
}

export function fallbackActiveProvider(catalog, settings) {
  const cfg = settings.providers ? settings.providers[settings.active_provider] : undefined;
  if (cfg && cfg.enabled) return settings.active_provider;
  const first = catalog.find((info) => configOf(settings, info.id).enabled);
  return first ? first.id : '';
}

export function mergeModels(suggested, loaded) {
  return [...new Set([...(suggested || []), ...(loaded || [])])];
}
