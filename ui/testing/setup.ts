// Test set-up: generous waits, since the machines that run these tests are often busy.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 5000 });
