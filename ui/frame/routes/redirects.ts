/** Old addresses and where they live now; each replaces its history entry. */
export const REDIRECTS: Record<string, string> = {
  '/factory': '/settings/sites',
  '/features': '/settings/modules',
  '/checklist': '/settings',
  '/knowledge': '/standards',
  '/equipment-pm': '/maintenance',
  '/skills-360': '/skills',
  '/site-insights': '/',
  '/site-module-policy': '/settings/site-policy',
  '/settings/catalog': '/products',
};
