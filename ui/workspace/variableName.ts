// The sentence of the one rule for a name the user gives a variable (a rename in the
// Variable View, the target of compute and recode); the rule itself is the model's.
import { translate } from './i18n';
import { isValidVariableName, MAX_NAME_LENGTH } from './model';

/** The sentence refusing a name, in the current language, or nothing for a valid one. */
export function variableNameError(name: string): string | undefined {
  if (isValidVariableName(name)) return undefined;
  const chars = [...name];
  const shown = chars.length > 32 ? `${chars.slice(0, 32).join('')}…` : name;
  return translate('var.nameInvalid', { name: shown, max: MAX_NAME_LENGTH });
}
