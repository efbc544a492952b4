// Which sign-in page a page sends the user to when the session has ended.

const ADMIN_PAGES = new Set(
  ['dashboard', 'companies', 'factories', 'users', 'user', 'support', 'callbacks', 'requests', 'events', 'metrics', 'contacts', 'privacy']
    .map((name) => `admin/${name}.html`)
    .concat('admin.html'),
);

/** Whether a `next` page of the cabinet is on the administration allow-list. */
export function isAllowedAdminPage(candidate: string): boolean {
  const marks = candidate.split('?').length - 1;
  if (marks > 1) return false;
  const [page, query] = candidate.split('?') as [string, string | undefined];
  if (!ADMIN_PAGES.has(page)) return false;
  if (query === undefined) return true;
  return page === 'admin/user.html' && /^id=[1-9]\d{0,18}$/.test(query);
}

/** The sign-in page for a page path and query, or null to stay. */
export function signInPageFor(pathname: string, search: string): string | null {
  if (pathname.startsWith('/login') || pathname === '/app/login' || pathname === '/app/login/') return null;
  if (pathname.startsWith('/admin/')) {
    const candidate = pathname.slice(1) + search;
    return `/cabinet.html?next=${encodeURIComponent(isAllowedAdminPage(candidate) ? candidate : 'admin.html')}`;
  }
  if (pathname.endsWith('/admin.html')) return '/cabinet.html?next=admin.html';
  if (pathname.endsWith('/cabinet.html')) {
    const next = new URLSearchParams(search).get('next');
    return next !== null && isAllowedAdminPage(next)
      ? `/cabinet.html?next=${encodeURIComponent(next)}`
      : '/cabinet.html?login=1';
  }
  if (pathname === '/app' || pathname.startsWith('/app/')) return '/app/login';
  return '/login';
}
