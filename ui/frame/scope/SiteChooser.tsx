import { Link, useLocation } from 'react-router';
import { Notice } from '../components/Notice';
import { siteSearch, type SiteChoice } from './site';

/** The refusal of an unusable "site", or links to the other plants when there are several. */
export function SiteChooser({ choice }: { choice: SiteChoice }) {
  const { search } = useLocation();
  if ('refused' in choice) return <Notice kind="refusal">{choice.refused}</Notice>;
  if (choice.sites.length < 2) return null;
  return (
    <nav className="site-chooser" aria-label="Завод">
      {choice.sites.map((id) => (
        <Link key={id} to={siteSearch(search, id)} aria-current={id === choice.site ? 'page' : undefined}>
          {`Завод №${id}`}
        </Link>
      ))}
    </nav>
  );
}
