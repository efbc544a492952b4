// Test set-up: generous waits, since the machines that run these tests are often busy.
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

configure({ asyncUtilTimeout: 5000 });

// Each test starts from an empty document: what one test rendered must not answer another's queries.
afterEach(() => cleanup());
