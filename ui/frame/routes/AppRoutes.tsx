import { Route, Routes } from 'react-router';
import { ThemeToggle } from '../theme/ThemeToggle';

export function AppRoutes() {
  return (
    <Routes>
      <Route path="*" element={<main className="loading-view"><h1>QOR Studio</h1><ThemeToggle /></main>} />
    </Routes>
  );
}
