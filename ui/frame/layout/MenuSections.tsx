import { NavLink } from 'react-router';
import type { MenuSection } from '../nav/menu';

export function MenuSections({ sections }: { sections: MenuSection[] }) {
  return (
    <>
      {sections.map((section) => (
        <div className="rail-group" key={section.title}>
          <p className="rail-section">{section.title}</p>
          <ul>
            {section.items.map((item) => (
              <li key={item.path + item.label}>
                <NavLink to={item.path} end={item.path === '/' || item.path === '/site-stock'} className="rail-link">
                  {item.label}
                </NavLink>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </>
  );
}
